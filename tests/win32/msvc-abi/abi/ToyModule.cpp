// A module in the Microsoft C++ ABI: it derives from the layer's node class,
// has static objects with constructors and destructors, and exports the
// three entries a host looks up.
#include "ToyLayer.h"

#include <windows.h>

#include <cstring>

namespace {

struct Tracer {
    explicit Tracer(const char* name) : name_(name) { note("construct "); }
    ~Tracer() { note("destroy "); }
    void note(const char* what) const {
        char text[64];
        std::strcpy(text, what);
        std::strcat(text, name_);
        toyNote(text);
    }
    const char* name_;
};

Tracer first("first");
Tracer second("second");

// Overrides compute; kind stays the base's.
class Doubler : public ToyNode {
public:
    ~Doubler() override { toyNote("doubler destructor"); }
    ToyStatus compute(double in, double& out) override {
        out = 2.0 * in;
        return ToyStatus();
    }
    static void* creator() { return new Doubler; }
};

class Named : public Doubler {
public:
    const char* kind() const override { return "named kind"; }
    static void* creator() { return new Named; }
};

}  // namespace

// No dllexport: toyModule.def names the exports with their ordinals, and
// lld-link before version 17 lets an object's export directives override
// the .def file's ordinals.
extern "C" const char MApiVersion[] = "600";

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"

extern "C" ToyStatus initializePlugin(ToyObject obj) {
    if (obj.id() != 7) {
        return ToyStatus(3);
    }
    ToyStatus status = toyRegisterNode("doubler", Doubler::creator);
    if (status.ok()) {
        status = toyRegisterNode("named", Named::creator);
    }
    return status;
}

extern "C" ToyStatus uninitializePlugin(ToyObject obj) {
    if (obj.id() != 7) {
        return ToyStatus(3);
    }
    ToyStatus status = toyDeregisterNode("doubler");
    if (status.ok()) {
        status = toyDeregisterNode("named");
    }
    return status;
}

#pragma clang diagnostic pop

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        toyNote("DllMain attach");
    } else if (reason == DLL_PROCESS_DETACH) {
        toyNote("DllMain detach");
    }
    return TRUE;
}
