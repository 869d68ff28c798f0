// The platform layer on its own: the block seams, the count of live blocks, zeroed blocks, the
// large blocks kept for reuse, file reading and the processor's vector width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/FileRead.h"
#include "platform/Platform.h"
#include "platform/Processor.h"

using namespace klxqv;

namespace {

const size_t KB = size_t(1) << 10;
const size_t MB = size_t(1) << 20;

TEST(PlatformTest, LiveBlocksCountEveryBlockUntilItIsFreed) {
    const uint32_t live = Platform::LiveBlocks();
    for (size_t bytes : {size_t(0), size_t(100), 200 * KB, 3 * MB}) {
        for (uint32_t flags : {Platform::LocalFixed, Platform::LocalFill, Platform::LocalZeroInit}) {
            void* block = Platform::LocalAlloc(flags, bytes);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(Platform::LiveBlocks(), live + 1) << bytes;
            std::memset(block, 0x33, bytes);  // every byte asked for is there
            EXPECT_EQ(Platform::LocalFree(block), nullptr);
            EXPECT_EQ(Platform::LiveBlocks(), live) << bytes;
        }
    }
    EXPECT_EQ(Platform::LocalFree(nullptr), nullptr);
    EXPECT_EQ(Platform::LiveBlocks(), live);
}

// Blocks freed and asked for again; each test starts with no kept block.
class KeptBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Platform::KeepsLargeBlocks()) GTEST_SKIP() << "this build keeps no blocks";
        Platform::ReleaseKeptBlocks();
    }
    void TearDown() override { Platform::ReleaseKeptBlocks(); }

    static char* Take(size_t bytes, uint32_t flags = Platform::LocalFixed) {
        char* block = static_cast<char*>(Platform::LocalAlloc(flags, bytes));
        EXPECT_NE(block, nullptr) << bytes;
        return block;
    }
};

// A freed block of 128 KB or more comes back for a request of at least half its size (and of
// 128 KB or more), and not for a smaller one (which cannot get the same address while the kept
// block is held).
TEST_F(KeptBlocksTest, AFreedBlockServesTheNextRequestOfAboutItsSize) {
    for (size_t size : {256 * KB, MB, 10 * MB}) {
        char* first = Take(size);
        std::memset(first, 0x5A, size);
        Platform::LocalFree(first);
        char* smaller = Take(size / 2 - 4096);
        EXPECT_NE(smaller, first) << size;
        char* again = Take(size / 2 + 4096);
        EXPECT_EQ(again, first) << size;
        std::memset(again, 1, size / 2 + 4096);
        Platform::LocalFree(smaller);
        Platform::LocalFree(again);
        Platform::ReleaseKeptBlocks();
    }
}

// Of blocks below 4 MB 28 are kept, the oldest given back first; each request takes the
// closest fit.
TEST_F(KeptBlocksTest, TwentyEightSmallOnesAreKeptAndTheClosestFits) {
    auto size = [](size_t n) { return 128 * KB + n * 32 * KB; };  // 29 sizes, 17 MB in all
    std::vector<char*> blocks;
    for (size_t n = 0; n < 29; ++n) {
        blocks.push_back(Take(size(n)));
        blocks.back()[0] = 'k';
    }
    for (char* b : blocks) Platform::LocalFree(b);  // the first freed is given back
    for (size_t n = 28; n >= 1; --n) EXPECT_EQ(Take(size(n) - 100), blocks[n]) << n;
    char* fresh = Take(size(0));
    EXPECT_EQ(fresh[0], 0) << "a fresh block, not the one given back";
    for (size_t n = 1; n < 29; ++n) Platform::LocalFree(blocks[n]);
    Platform::LocalFree(fresh);
}

// Blocks below 4 MB hold no more than 32 MB: of twelve of 3 MB the two freed first go.
TEST_F(KeptBlocksTest, TheSmallOnesHoldAtMost32MB) {
    std::vector<char*> freed;
    for (int i = 0; i < 12; ++i) {
        freed.push_back(Take(3 * MB));
        freed.back()[0] = char('a' + i);
    }
    for (char* block : freed) Platform::LocalFree(block);
    std::string marks;
    std::vector<char*> taken;
    for (int i = 0; i < 12; ++i) {
        taken.push_back(Take(3 * MB));
        marks += taken.back()[0] ? taken.back()[0] : '0';
    }
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, "00cdefghijkl");
    for (char* block : taken) Platform::LocalFree(block);
}

// Of blocks of 4 MB and more four are kept: a fifth makes the oldest of them go, while a smaller
// block kept before them stays.
TEST_F(KeptBlocksTest, FourLargeOnesAreKept) {
    char* small = Take(MB);
    std::vector<char*> large;
    for (size_t mb = 4; mb <= 8; ++mb) {
        large.push_back(Take(mb * MB));
        large.back()[0] = char('0' + mb);
    }
    Platform::LocalFree(small);
    for (char* b : large) Platform::LocalFree(b);  // the 4 MB block, the oldest large one, is given back
    EXPECT_EQ(Take(MB), small);
    for (size_t mb = 5; mb <= 8; ++mb) EXPECT_EQ(Take(mb * MB), large[mb - 4]) << mb;
    char* fresh = Take(4 * MB);
    EXPECT_EQ(fresh[0], 0) << "a fresh block, not the one given back";
    Platform::LocalFree(small);
    Platform::LocalFree(fresh);
    for (size_t i = 1; i < large.size(); ++i) Platform::LocalFree(large[i]);
}

// No more than 128 MB are held: a block that would pass it makes the oldest go. A kept block
// still holds what was written into it; a fresh one, given back to the system, starts zeroed.
TEST_F(KeptBlocksTest, TheKeptBlocksHoldAtMost128MB) {
    std::vector<char*> freed;
    for (char mark : {'a', 'b', 'c'}) {
        freed.push_back(Take(60 * MB));
        freed.back()[0] = mark;
    }
    for (char* block : freed) Platform::LocalFree(block);
    std::string marks;
    std::vector<char*> taken;
    for (int i = 0; i < 3; ++i) {
        taken.push_back(Take(60 * MB));
        marks += taken.back()[0] ? taken.back()[0] : '0';
    }
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, "0bc");  // 'a' went when 'c' was kept
    for (char* block : taken) Platform::LocalFree(block);
}

// A zero-filled request never takes a kept block, whose bytes are old; a block of more than
// 64 MB is not kept.
TEST_F(KeptBlocksTest, ZeroedAndOversizedBlocksAreFresh) {
    char* old = Take(4 * MB);
    std::memset(old, 0x5A, 4 * MB);
    Platform::LocalFree(old);
    unsigned char* zeroed = reinterpret_cast<unsigned char*>(Take(4 * MB, Platform::LocalZeroInit));
    EXPECT_NE(reinterpret_cast<char*>(zeroed), old);
    for (size_t i = 0; i < 4 * MB; i += 4096) ASSERT_EQ(zeroed[i], 0) << i;
    Platform::LocalFree(zeroed);

    char* huge = Take(65 * MB);
    huge[0] = 'h';
    Platform::LocalFree(huge);
    char* next = Take(65 * MB);
    EXPECT_EQ(next[0], 0);  // a fresh block, not the one just freed
    Platform::LocalFree(next);
}

// A block placed apart starts half a page (modulo 4 KB, to 16 bytes) from the address given,
// whether it is fresh or kept, and holds every byte asked for; a kept block placed again for
// another address moves within its mapping. Small blocks, and a null address, are as
// LocalAlloc gives them.
TEST_F(KeptBlocksTest, BlocksPlacedApart) {
    const uintptr_t page = 4096;
    for (uintptr_t apart : {uintptr_t(0x10000), uintptr_t(0x10001), uintptr_t(0x10FF0), uintptr_t(0x20800), uintptr_t(0x30808)}) {
        const uintptr_t wanted = (apart + page / 2) & (page - 16);
        for (size_t bytes : {128 * KB, MB + 7, 5 * MB}) {
            for (int round = 0; round < 2; ++round) {  // fresh, then the kept one again
                char* block = static_cast<char*>(
                    Platform::LocalAllocApart(Platform::LocalFill, bytes, reinterpret_cast<const void*>(apart)));
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block) & (page - 1), wanted) << apart << " " << bytes;
                std::memset(block, 0x42, bytes);
                Platform::LocalFree(block);
            }
        }
    }
    char* small = static_cast<char*>(Platform::LocalAllocApart(Platform::LocalFixed, 1000, reinterpret_cast<const void*>(0x1234)));
    ASSERT_NE(small, nullptr);
    std::memset(small, 1, 1000);
    Platform::LocalFree(small);
    // Kept, a block placed apart serves a plain request where it lies.
    char* placed = static_cast<char*>(Platform::LocalAllocApart(Platform::LocalFixed, MB, reinterpret_cast<const void*>(0x100)));
    Platform::LocalFree(placed);
    EXPECT_EQ(Platform::LocalAlloc(Platform::LocalFixed, MB), placed);
    Platform::LocalFree(placed);
}

// The address space of the process in bytes (Linux), 0 where it cannot be read.
size_t MappedBytes() {
    size_t pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return pages * 4096;
}

// A fresh block of a huge page (2 MB) or more starts on a huge page boundary, so that its first
// 2 MB can be one huge page: a huge page more is mapped and the rest given back at once, so that
// the process keeps no more address space than the block's, whatever its size.
TEST_F(KeptBlocksTest, FreshBlocksOfAHugePageOrMoreStartOnItsBoundary) {
    const uintptr_t huge = 2 * MB;
    const size_t sizes[] = {2 * MB, 2 * MB + 1, 3 * MB + 7, 4 * MB + 4096, 9 * MB};
    for (size_t bytes : sizes) {
        for (uint32_t flags : {Platform::LocalFixed, Platform::LocalFill}) {
            char* block = Take(bytes, flags);
            ASSERT_NE(block, nullptr);
            EXPECT_LT(reinterpret_cast<uintptr_t>(block) & (huge - 1), uintptr_t(4096)) << bytes;
            block[0] = 1;
            block[bytes - 1] = 2;  // the last byte asked for is there
            Platform::LocalFree(block);
            Platform::ReleaseKeptBlocks();
        }
    }
    // Placed apart, the block still lies in the first page after the boundary.
    char* apart = static_cast<char*>(Platform::LocalAllocApart(Platform::LocalFill, 3 * MB, reinterpret_cast<const void*>(0x10A08)));
    ASSERT_NE(apart, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(apart) & (huge - 1), uintptr_t(0x200));  // 0x10A08 + 2 KB, in its page
    std::memset(apart, 3, 3 * MB);
    Platform::LocalFree(apart);
    Platform::ReleaseKeptBlocks();
    // Nothing of the wider mappings stays behind: without the given back head and tail each
    // round would leave up to 2 MB.
    const size_t before = MappedBytes();
    for (int round = 0; round < 40; ++round) {
        for (size_t bytes : sizes) Platform::LocalFree(Take(bytes + size_t(round) * 4096));
        Platform::ReleaseKeptBlocks();
    }
    const size_t after = MappedBytes();
    if (before && after) {
        EXPECT_LT(after, before + 8 * MB) << before << " " << after;
    }
}

// The seam refuses a request even when a kept block would serve it.
TEST_F(KeptBlocksTest, RefusalsComeBeforeKeptBlocks) {
    void* block = Take(2 * MB);
    Platform::LocalFree(block);
    const uint32_t live = Platform::LiveBlocks();
    Platform::RefuseBlockAllocation(1, false);
    EXPECT_EQ(Platform::LocalAlloc(Platform::LocalFixed, 2 * MB), nullptr);
    EXPECT_EQ(Platform::RefusedCount(), 1u);
    Platform::RefuseBlockAllocation(1, false);
    EXPECT_EQ(Platform::LocalAllocApart(Platform::LocalFixed, 2 * MB, block), nullptr);
    EXPECT_EQ(Platform::RefusedCount(), 1u);
    void* next = Platform::LocalAlloc(Platform::LocalFixed, 2 * MB);
    Platform::AllowBlockAllocations();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next, block);
    EXPECT_EQ(Platform::LiveBlocks(), live + 1);
    Platform::LocalFree(next);
}

// Many blocks freed and taken again, filled whole or not: every block handed out is whole.
TEST(PlatformTest, KeptBlocksChurn) {
    std::vector<char*> blocks;
    for (int round = 0; round < 6; ++round) {
        for (size_t kb : {100u, 300u, 1000u, 3000u, 5000u}) {
            size_t bytes = kb * KB + size_t(round);
            uint32_t flags = round % 2 ? Platform::LocalFill : Platform::LocalFixed;
            char* b = static_cast<char*>(Platform::LocalAlloc(flags, bytes));
            ASSERT_NE(b, nullptr);
            std::memset(b, int(kb), bytes);
            blocks.push_back(b);
        }
        for (char* b : blocks) Platform::LocalFree(b);
        blocks.clear();
    }
    Platform::ReleaseKeptBlocks();
}

// The huge pages free for a block are read from the system's report of its free memory blocks:
// a block of order 9 holds one, order 10 two; the DMA zone and shorter orders hold none.
TEST(PlatformTest, FreeHugePagesFromTheBuddyReport) {
    const char* const report =
        "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
        "Node 0, zone    DMA32      3      5      4      3      4      3      1      2      2      2    752 \n"
        "Node 0, zone   Normal  10684   8786   8632   7621   3521   1397    651    587    249    144    325 \n";
    EXPECT_EQ(Platform::FreeHugePages(report), size_t(2 + 2 * 752 + 144 + 2 * 325));
    EXPECT_EQ(Platform::FreeHugePages("Node 0, zone   Normal  1 2 3 4 5 6 7 8 9\n"), 0u);  // no order 9
    EXPECT_EQ(Platform::FreeHugePages(""), 0u);
    EXPECT_EQ(Platform::FreeHugePages("no such text"), 0u);
}

// ---- Files ----

std::string TemporaryPath() {
    std::random_device random;
    return testing::TempDir() + "klxqv-platform-" + std::to_string(random()) + ".txt";
}

TEST(PlatformTest, AFileIsReadInPiecesToItsEnd) {
    const std::string path = TemporaryPath();
    std::string bytes(100000, 'x');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    Platform::ReadableFile file;
    ASSERT_TRUE(Platform::OpenFileForReading(path.c_str(), file));
    EXPECT_TRUE(file.sized);
    EXPECT_EQ(file.size, bytes.size());
    std::string read;
    char piece[7000];
    for (long long n; (n = Platform::ReadFromFile(file, piece, sizeof piece)) > 0;) read.append(piece, size_t(n));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(Platform::ReadFromFile(file, piece, sizeof piece), 0);
    Platform::CloseFile(file);
    Platform::CloseFile(file);  // harmless
    std::remove(path.c_str());
}

TEST(PlatformTest, MissingFilesAndFoldersDoNotOpen) {
    Platform::ReadableFile file;
    EXPECT_FALSE(Platform::OpenFileForReading((testing::TempDir() + "klxqv-platform-missing").c_str(), file));
    EXPECT_FALSE(Platform::OpenFileForReading(testing::TempDir().c_str(), file));
    EXPECT_FALSE(Platform::OpenFileForReading("", file));
    Platform::CloseFile(file);
}

// ---- The processor ----

// 32-byte reads exactly where the processor has AVX2 and the environment does not forbid them;
// the same answer every time.
TEST(PlatformTest, WideVectorsFollowTheProcessorAndTheSwitch) {
    bool wide = Platform::HasWideVectors();
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    EXPECT_EQ(wide, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                        std::getenv("KLXQV_NARROW_MASKS") == nullptr);
#else
    EXPECT_FALSE(wide);
#endif
    EXPECT_EQ(Platform::HasWideVectors(), wide);
}

}  // namespace
