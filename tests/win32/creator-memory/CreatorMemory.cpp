// A program of the application's own C++ ABI, as the application is: it
// loads pixelTap.mll, takes the creator the module hands to its
// registration, makes the module's allocations fail and catches what the
// creator throws, as that application's code would: by reference, by value,
// as std::exception, and after a rethrow.
//
//   creator_memory MODULE
//
// Prints one line per failed check; the exit code is the number of them.
#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "ImportPatch.h"

// The two classes as this ABI's own library declares them (there is none
// here to include): the virtual-table pointer (slot 0 the deleting
// destructor, slot 1 what), the message, and whether the object owns it. A
// catch by value makes one of these with the thrower's copy constructor.
namespace std {
class exception {
public:
    exception() noexcept = default;
    exception(const exception& other) noexcept : message_(other.message_) {}
    exception& operator=(const exception&) = delete;
    virtual ~exception() noexcept {
        if (ownsMessage_) free(const_cast<char*>(message_));
    }
    virtual const char* what() const { return message_ ? message_ : "Unknown exception"; }

private:
    const char* message_ = nullptr;
    bool ownsMessage_ = false;
};
class bad_alloc : public exception {};
}  // namespace std

namespace {

// What the compiler writes for a throw and the run-time hands to the
// handlers as the exception's third parameter (32-bit layout).
struct TypeDescriptor {
    const void* vftable;
    void* spare;
    char name[1];
};
struct CatchableType {
    unsigned properties;
    const TypeDescriptor* type;
    int memberDisplacement, vbtableDisplacement, vbaseDisplacement;
    int size;
    const void* copyFunction;
};
struct CatchableTypeArray {
    int count;
    const CatchableType* types[1];
};
struct ThrowInfo {
    unsigned attributes;
    const void* destroy;
    const void* forwardCompatibility;
    const CatchableTypeArray* catchableTypes;
};
constexpr DWORD kCxxException = 0xE06D7363;
constexpr ULONG_PTR kCxxMagic = 0x19930520;

int failures = 0;

template <typename Function>
void* address(Function f) {
    void* a = nullptr;
    static_assert(sizeof f == sizeof a, "a plain function or member function pointer");
    memcpy(&a, &f, sizeof a);
    return a;
}

void check(bool ok, const char* what, const char* got) {
    if (ok) return;
    ++failures;
    printf("FAIL: %s (got %s)\n", what, got);
}

void checkMessage(const char* what, const char* got) {
    if (got && strcmp(got, "bad allocation") == 0) return;
    // What a wrong pointer points at may be anything: printable bytes only.
    char shown[48] = "a null pointer";
    if (got) {
        size_t i = 0;
        for (; i + 1 < sizeof shown && got[i]; ++i) shown[i] = got[i] >= ' ' && got[i] <= '~' ? got[i] : '?';
        shown[i] = '\0';
    }
    check(false, what, shown);
}

MCreatorFunction registeredCreator = nullptr;

// Stands where the module's import of MFnPlugin::registerNode pointed: the
// registration as seen from this program.
struct Registration {
    MStatus registerNode(const MString&, const MTypeId&, MCreatorFunction creator, MInitializeFunction,
                         MPxNode::Type, const MString*) {
        registeredCreator = creator;
        return MStatus(MStatus::kSuccess);
    }
};

void* refuse(size_t) { return nullptr; }

HMODULE module = nullptr;

// The creator with every malloc of the module refused.
void* createWithoutMemory() {
    struct Restore {
        void* previous;
        ~Restore() { (void)import_patch(module, "msvcrt.dll", "malloc", previous); }
    } restore{import_patch(module, "msvcrt.dll", "malloc", address(&refuse))};
    return registeredCreator();
}

// The first C++ exception raised while armed, as its throw information
// describes it.
struct Thrown {
    bool seen = false;
    int count = 0;
    char names[2][64] = {};
    int sizes[2] = {};
    bool copyable[2] = {};
} thrown;
bool watching = false;

LONG CALLBACK watchThrows(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
    if (!watching || thrown.seen || r->ExceptionCode != kCxxException || r->NumberParameters < 3 ||
        r->ExceptionInformation[0] != kCxxMagic || !r->ExceptionInformation[2])
        return EXCEPTION_CONTINUE_SEARCH;
    const ThrowInfo* info = reinterpret_cast<const ThrowInfo*>(r->ExceptionInformation[2]);
    thrown.seen = true;
    thrown.count = info->catchableTypes->count;
    for (int i = 0; i < thrown.count && i < 2; ++i) {
        const CatchableType* type = info->catchableTypes->types[i];
        snprintf(thrown.names[i], sizeof thrown.names[i], "%s", type->type->name);
        thrown.sizes[i] = type->size;
        thrown.copyable[i] = type->copyFunction != nullptr;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void byReference() {
    try {
        (void)createWithoutMemory();
        check(false, "a creator without memory throws", "a return");
    } catch (std::bad_alloc& e) {
        checkMessage("what() of a std::bad_alloc caught by reference", e.what());
    }
}

void byValue() {
    try {
        (void)createWithoutMemory();
        check(false, "a creator without memory throws", "a return");
    } catch (std::bad_alloc e) {
        checkMessage("what() of a std::bad_alloc caught by value", e.what());
    }
}

void asException() {
    try {
        (void)createWithoutMemory();
        check(false, "a creator without memory throws", "a return");
    } catch (const std::exception& e) {
        checkMessage("what() of a std::bad_alloc caught as const std::exception&", e.what());
    }
}

bool sawBeforeRethrow = false;

// A handler that looks and passes the exception on. Never inlined: a try
// block that catches and rethrows, inside another in the same function,
// crashes a clang 14 program under Wine once the outer handler is done,
// whoever threw the exception.
__attribute__((noinline)) void createAndRethrow() {
    try {
        (void)createWithoutMemory();
        check(false, "a creator without memory throws", "a return");
    } catch (std::bad_alloc&) {
        sawBeforeRethrow = true;
        throw;
    }
}

void rethrown() {
    sawBeforeRethrow = false;
    try {
        createAndRethrow();
    } catch (std::exception e) {
        check(sawBeforeRethrow, "the first handler saw the exception before the rethrow", "no");
        checkMessage("what() of a rethrown std::bad_alloc caught as std::exception by value", e.what());
    }
}

void described() {
    watching = true;
    try {
        (void)createWithoutMemory();
    } catch (...) {
    }
    watching = false;
    char got[160];
    check(thrown.seen, "the creator raises a C++ exception of this ABI", "none");
    snprintf(got, sizeof got, "%d", thrown.count);
    check(thrown.count == 2, "the thrown object has two catchable types", got);
    const char* const kNames[2] = {".?AVbad_alloc@std@@", ".?AVexception@std@@"};
    for (int i = 0; i < 2; ++i) {
        snprintf(got, sizeof got, "%s", thrown.names[i]);
        check(strcmp(thrown.names[i], kNames[i]) == 0, kNames[i], got);
        snprintf(got, sizeof got, "%s of %d bytes", thrown.names[i], thrown.sizes[i]);
        check(thrown.sizes[i] == static_cast<int>(sizeof(std::bad_alloc)), "each catchable type is 12 bytes", got);
        check(thrown.copyable[i], "each catchable type names a copy function", thrown.names[i]);
    }
}

}  // namespace

static_assert(sizeof(std::bad_alloc) == 12, "this ABI's std::bad_alloc is 12 bytes");

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2) {
        fprintf(stderr, "usage: creator_memory MODULE\n");
        return 100;
    }
    module = LoadLibraryA(argv[1]);
    if (!module) {
        printf("FAIL: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 100;
    }
    // MFnPlugin::registerNode(const MString&, const MTypeId&, MCreatorFunction, MInitializeFunction,
    // MPxNode::Type, const MString*), as this ABI names it.
    if (!import_patch(module, "OpenMaya.dll",
                      "?registerNode@MFnPlugin@@QAE?AVMStatus@@ABVMString@@ABVMTypeId@@P6APAXXZP6A?AV2@XZ"
                      "W4Type@MPxNode@@PBV3@@Z",
                      address(&Registration::registerNode))) {
        printf("FAIL: the module does not import MFnPlugin::registerNode\n");
        return 100;
    }
    using Entry = MStatus (*)(MObject);
    Entry initializePlugin = nullptr;
    const FARPROC entry = GetProcAddress(module, "initializePlugin");
    static_assert(sizeof entry == sizeof initializePlugin, "function pointers of one size");
    memcpy(&initializePlugin, &entry, sizeof entry);
    if (!initializePlugin) {
        printf("FAIL: the module exports no initializePlugin\n");
        return 100;
    }
    (void)initializePlugin(MObject());
    if (!registeredCreator) {
        printf("FAIL: initializePlugin registered no creator\n");
        return 100;
    }
    if (!AddVectoredExceptionHandler(1, watchThrows)) {
        printf("FAIL: cannot watch exceptions\n");
        return 100;
    }

    struct Case {
        const char* name;
        void (*run)();
    };
    const Case kCases[] = {
        {"caught by reference", byReference},
        {"caught by value", byValue},
        {"caught as std::exception", asException},
        {"rethrown", rethrown},
        {"its throw information", described},
    };
    for (const Case& c : kCases) {
        const int before = failures;
        c.run();
        printf("%s %s\n", failures == before ? "ok:  " : "FAIL:", c.name);
    }
    return failures;
}
