// What a Microsoft-ABI C++ DLL needs from a C++ run-time and mingw-w64's
// libmsvcrt.a does not provide: the global allocation functions under this
// ABI's names (and std::nothrow for their non-failing forms), the
// std::bad_alloc they throw, the type_info virtual table that the
// compiler's type descriptors point to, the marker the compiler references
// from any code that uses floating point, and the offset by which it finds
// thread-local variables. Linked statically into each DLL, like the static
// part of that platform's own run-time; the memory comes from msvcrt.dll's
// heap, so a block may be freed by a DLL other than the one that allocated
// it. Throwing and catching are msvcrt.dll's (_CxxThrowException,
// __CxxFrameHandler3).
//
// No C++ library header is included: libstdc++'s <new> would declare its
// own std::exception and std::bad_alloc, of another layout than this ABI's.
#include <stdlib.h>

extern "C" int _fltused = 0;

// Code in this ABI finds its thread-local variables through the thread's
// TLS array, read at fs:[__tls_array]; the platform's run-time defines the
// symbol as that array's offset in the thread block. (mingw-w64's start-up
// code supplies the rest: the TLS directory and _tls_index.)
asm(".globl __tls_array\n\t.set __tls_array, 0x2c");

// What the compiler calls when an exception would leave a noexcept function;
// the platform's run-time has it in its C++ DLL, not in msvcrt.dll. No
// terminate handler is installed by these DLLs, so this is the default one.
extern "C" [[noreturn]] void __std_terminate() { abort(); }

// Every type descriptor the compiler writes for a throw or a catch starts
// with a pointer to type_info's virtual table; catch clauses compare the
// descriptors by name and never call through it. One slot: the deleting
// destructor, which for these static descriptors has nothing to free.
asm(".section .rdata,\"dr\"\n\t"
    ".globl \"??_7type_info@@6B@\"\n\t"
    ".p2align 2\n"
    "\"??_7type_info@@6B@\":\n\t"
    ".long _pixeltap_type_info_delete\n\t"
    ".text\n"
    "_pixeltap_type_info_delete:\n\t"
    "movl %ecx, %eax\n\t"
    "retl $4");

namespace std {

using size_t = decltype(sizeof 0);

struct nothrow_t {
    explicit nothrow_t() = default;
};
extern const nothrow_t nothrow;
const nothrow_t nothrow{};

// The classes as a Microsoft-ABI program declares them, which is what its
// catch clauses copy into and call: the virtual-table pointer (slot 0 the
// deleting destructor, slot 1 what), the message and whether the object
// owns it, 12 bytes. A catch by value copies the thrown object with the copy
// constructor named in the throw information, into an object of that size.
class exception {
public:
    exception() noexcept = default;
    // Every message here is a literal, so no copy owns one.
    exception(const exception& other) noexcept : message_(other.message_) {}
    exception& operator=(const exception& other) noexcept {
        message_ = other.message_;
        return *this;
    }
    virtual ~exception() noexcept {
        if (ownsMessage_) free(const_cast<char*>(message_));
    }
    virtual const char* what() const { return message_ ? message_ : "Unknown exception"; }

protected:
    explicit exception(const char* literal) noexcept : message_(literal) {}

private:
    const char* message_ = nullptr;
    bool ownsMessage_ = false;
};

class bad_alloc : public exception {
public:
    bad_alloc() noexcept : exception("bad allocation") {}
};

static_assert(sizeof(bad_alloc) == 12, "std::bad_alloc of this ABI is 12 bytes");

}  // namespace std

namespace {

void* allocate(std::size_t size) {
    void* block = malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void* tryAllocate(std::size_t size) noexcept { return malloc(size ? size : 1); }

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
