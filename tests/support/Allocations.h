#pragma once
// The test programs' own operator new (Allocations.cpp, linked into each
// program that includes this): it can count allocations, make the n-th one
// from now fail, or refuse every one of at least a given size. All off until
// a test turns one on.
#include <atomic>
#include <cstddef>

namespace testalloc {

// While true, every allocation adds one to `count`.
extern std::atomic<bool> counting;
extern std::atomic<long> count;
// While positive, counts allocations down; the one that takes it to zero
// fails, and `failed` says it happened.
extern std::atomic<long> failAt;
extern std::atomic<bool> failed;
// While non-zero, allocations of at least this many bytes fail, counted in
// `refused`.
extern std::atomic<std::size_t> refuseFrom;
extern std::atomic<int> refused;

}  // namespace testalloc
