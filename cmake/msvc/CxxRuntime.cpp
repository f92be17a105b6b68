// What a Microsoft-ABI C++ DLL needs from a C++ run-time and mingw-w64's
// libmsvcrt.a does not provide: the global allocation functions under this
// ABI's names, and the marker the compiler references from any code that
// uses floating point. Linked statically into each DLL, like the static part
// of that platform's own run-time; the memory comes from msvcrt.dll's heap,
// so a block may be freed by a DLL other than the one that allocated it.
#include <cstddef>
#include <cstdlib>

extern "C" int _fltused = 0;

namespace {

void* allocate(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    // Built without exceptions, there is no bad_alloc to throw.
    if (!block) {
        std::abort();
    }
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
