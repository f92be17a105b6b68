/*
 * Replaces the program's global operator new and delete, so that tests can count allocations or
 * make them fail. The array and nothrow forms of new pass through the plain one, where the
 * switches are read; memory comes from malloc and goes back through free.
 */
#include "Allocations.h"

#include <cstdlib>
#include <new>

namespace testalloc {

std::atomic<bool> counting{false};
std::atomic<long> count{0};
std::atomic<long> failAt{0};
std::atomic<bool> failed{false};
std::atomic<std::size_t> refuseFrom{0};
std::atomic<int> refused{0};

}  // namespace testalloc

void* operator new(std::size_t size) {
    using namespace testalloc;
    if (counting.load(std::memory_order_relaxed)) count.fetch_add(1, std::memory_order_relaxed);
    // With failAt at 3, three calls see 3, 2 and 1, and the third throws. At zero the first test
    // stops the countdown, so later calls succeed.
    if (failAt.load(std::memory_order_relaxed) > 0 && failAt.fetch_sub(1, std::memory_order_relaxed) == 1) {
        failed = true;
        throw std::bad_alloc();
    }
    // Read once, so that both tests below use the same limit.
    const std::size_t from = refuseFrom.load(std::memory_order_relaxed);
    if (from != 0 && size >= from) {
        refused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like a failure, so an empty request takes one
    // byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement pairs malloc with free throughout; gcc cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Arrays too, whatever the run-time's own operator new[] does (a sanitizer's
// does not call the one above).
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An injected failure reaches nothrow callers as null.
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
