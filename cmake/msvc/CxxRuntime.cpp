// What a Microsoft-ABI C++ DLL needs from a C++ run-time and mingw-w64's
// libmsvcrt.a does not provide: the global allocation functions under this
// ABI's names (and std::nothrow for their non-failing forms), and the
// marker the compiler references from any code that uses floating point,
// and the offset by which it finds thread-local variables. Linked statically into each DLL, like the static part
// of that platform's own run-time; the memory comes from msvcrt.dll's heap,
// so a block may be freed by a DLL other than the one that allocated it.
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" int _fltused = 0;

// Code in this ABI finds its thread-local variables through the thread's
// TLS array, read at fs:[__tls_array]; the platform's run-time defines the
// symbol as that array's offset in the thread block. (mingw-w64's start-up
// code supplies the rest: the TLS directory and _tls_index.)
asm(".globl __tls_array\n\t.set __tls_array, 0x2c");

namespace std {
const nothrow_t nothrow{};
}  // namespace std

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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
