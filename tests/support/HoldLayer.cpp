// Linked into each Windows test program. Those are mingw-w64 programs and
// cannot link the interface layer, which is built in the application's C++
// ABI; they hold it loaded from start to end instead, as the native test
// programs (which link it) and the application itself do, so that the
// layer's own static objects are made before any module is opened, not
// with the first one.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

struct HoldLayer {
    HoldLayer() : module(LoadLibraryW(L"OpenMaya.dll")) {}
    ~HoldLayer() {
        if (module) FreeLibrary(module);
    }
    HMODULE module;
} hold;

}  // namespace
