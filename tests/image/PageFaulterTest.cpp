// The picture's pages faulted in a batch ahead of the rows written, and no
// further: measured with mincore on a fresh mapping.
#include "PageFaulter.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using host::image::PageFaulter;

struct Mapping {
    explicit Mapping(std::size_t size)
        : bytes(size),
          base(static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                                -1, 0))) {
        // Counted in small pages whatever the system's huge-page policy.
        if (base != MAP_FAILED) madvise(base, size, MADV_NOHUGEPAGE);
    }
    ~Mapping() { munmap(base, bytes); }
    // How many of the pages in [from, to) are in memory.
    std::size_t resident(std::size_t from, std::size_t to) const {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> in((to - from + page - 1) / page);
        if (mincore(base + from, to - from, in.data()) != 0) return ~std::size_t{0};
        std::size_t n = 0;
        for (unsigned char c : in) n += c & 1;
        return n;
    }
    std::size_t bytes;
    unsigned char* base;
};

TEST(PageFaulter, FaultsOneBatchAheadOfTheRowsAndNoMore) {
    constexpr std::size_t kSize = 32u << 20;
    constexpr std::size_t kBatch = PageFaulter::kBatch;
    constexpr std::size_t kPages = kBatch / 4096;
    Mapping m(kSize);
    ASSERT_NE(m.base, MAP_FAILED);
    ASSERT_EQ(m.resident(0, kSize), 0u);
    PageFaulter faulter(m.base, kSize);
    {
        Mapping probe(4096);
        if (madvise(probe.base, 4096, MADV_POPULATE_WRITE) != 0)
            GTEST_SKIP() << "MADV_POPULATE_WRITE is not known to this kernel";
    }
    faulter.before(m.base + kSize - 4096);  // the top row, at the end
    EXPECT_EQ(m.resident(kSize - kBatch - 4096, kSize), kPages + 1);
    EXPECT_EQ(m.resident(0, kSize - kBatch - 4096), 0u);

    // Rows inside the faulted part ask for nothing more.
    faulter.before(m.base + kSize - kBatch);
    EXPECT_EQ(m.resident(0, kSize - kBatch - 4096), 0u);

    // Half way down: faulted from a batch below it to the end, nothing under.
    faulter.before(m.base + kSize / 2);
    EXPECT_EQ(m.resident(kSize / 2 - kBatch, kSize), (kSize / 2 + kBatch) / 4096);
    EXPECT_EQ(m.resident(0, kSize / 2 - kBatch), 0u);

    // Near the start: down to the first page, never before it.
    faulter.before(m.base + 4096);
    EXPECT_EQ(m.resident(0, kSize), kSize / 4096);
}

TEST(PageFaulter, KeepsWhatIsWrittenAndLeavesSmallPicturesAlone) {
    constexpr std::size_t kSize = 8u << 20;
    Mapping m(kSize);
    ASSERT_NE(m.base, MAP_FAILED);
    std::memset(m.base + kSize - 4096 * 3, 0x5a, 4096 * 3);
    PageFaulter faulter(m.base, kSize);
    faulter.before(m.base);
    for (std::size_t i = kSize - 4096 * 3; i < kSize; ++i) ASSERT_EQ(m.base[i], 0x5a) << i;
    for (std::size_t i = 0; i < kSize - 4096 * 3; i += 4096) ASSERT_EQ(m.base[i], 0) << i;

    Mapping small(PageFaulter::kLeast - 4096);
    PageFaulter none(small.base, small.bytes);
    none.before(small.base);
    EXPECT_EQ(small.resident(0, small.bytes), 0u);
}

}  // namespace
