#pragma once
// Compiler hints of the engine's hot paths: thread-local access and inlining.

// The engine is linked into its programs, so its few thread-local bytes are
// the program's own, at a fixed place in every thread's block: an access is a
// load. (Said outright, not left to the linker to work out: its rewrite of the
// compiler's general form leaves UBSan's null check testing stale flags.)
#if defined(__ELF__)
#define HOST_PROGRAM_TLS __attribute__((tls_model("local-exec")))
#else
#define HOST_PROGRAM_TLS
#endif

// For the rare ways of a hot function, so that its common way stays small.
#if defined(_MSC_VER)
#define HOST_NOINLINE __declspec(noinline)
#else
#define HOST_NOINLINE __attribute__((noinline))
#endif
// For a hot function whose callees should all be inlined into it.
#if defined(__GNUC__)
#define HOST_FLATTEN __attribute__((flatten))
#else
#define HOST_FLATTEN
#endif

// A thread-local of plain data read from other files: GCC and Clang then
// reach it with no call to an initialiser (which `thread_local` would have
// every other file check for, since it cannot see the definition).
#if defined(__GNUC__)
#define HOST_PLAIN_THREAD_LOCAL __thread
#else
#define HOST_PLAIN_THREAD_LOCAL thread_local
#endif
