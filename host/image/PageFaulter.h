#pragma once
// Faults a fresh picture's pages in just ahead of the rows a decoder writes,
// a batch at a time. Taking each page's first write as a fault costs a trap
// a page; one madvise(MADV_POPULATE_WRITE) maps and zeroes a batch of them in
// the kernel, a quarter to a third cheaper, and the zeroed batch is still in
// the cache when the rows land in it. Only what the rows are about to reach
// is faulted in, so a picture whose data stops early has touched no more
// than its rows reached, plus one batch.
//
// Huge pages would cost less again, but under the usual policy (pages
// "madvised" get synchronous compaction) they add stalls of tens of
// milliseconds to some reads, so they are not asked for.
//
// Where the call is unknown (a kernel before 5.14, not Linux) nothing is done.
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace host::image {

class PageFaulter {
public:
    // Pictures below this are faulted in the usual way: too few pages to matter.
    static constexpr std::size_t kLeast = std::size_t{1} << 20;
    static constexpr std::size_t kBatch = std::size_t{2} << 20;
    static constexpr std::uintptr_t kPage = 4096;

    // `picture` is the start of a buffer of `bytes` whose rows are written
    // from its end towards its start (the top row of a bottom-up picture
    // first).
    PageFaulter(unsigned char* picture, std::size_t bytes)
        : first_(alignUp(reinterpret_cast<std::uintptr_t>(picture))),
          low_(alignDown(reinterpret_cast<std::uintptr_t>(picture) + bytes)) {
        if (bytes < kLeast || low_ <= first_) low_ = first_;
    }

    // The decoder is about to write a row starting at `row`.
    void before(const unsigned char* row) {
        if (reinterpret_cast<std::uintptr_t>(row) < low_) extend(reinterpret_cast<std::uintptr_t>(row));
    }

private:
    static std::uintptr_t alignUp(std::uintptr_t p) { return (p + kPage - 1) & ~(kPage - 1); }
    static std::uintptr_t alignDown(std::uintptr_t p) { return p & ~(kPage - 1); }

    void extend(std::uintptr_t row) {
        const std::uintptr_t want = row > first_ + kBatch ? alignDown(row - kBatch) : first_;
#if defined(__linux__)
        if (madvise(reinterpret_cast<void*>(want), low_ - want, MADV_POPULATE_WRITE) != 0) {
            low_ = first_;  // not known here: leave the pages to their faults
            return;
        }
#endif
        low_ = want;
    }

    std::uintptr_t first_;  // the first whole page of the picture
    std::uintptr_t low_;    // [low_, the last whole page's end) is faulted in
};

}  // namespace host::image
