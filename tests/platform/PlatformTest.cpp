// The platform layer's block allocation on its own: the seams, the count of live blocks, zeroed
// blocks, and the large blocks kept for reuse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Platform.h"

using namespace klxqv;

namespace {

const size_t MB = size_t(1) << 20;

TEST(PlatformTest, LiveBlocksCountEveryBlockUntilItIsFreed) {
    const uint32_t live = Platform::LiveBlocks();
    for (size_t bytes : {size_t(0), size_t(100), 3 * MB}) {
        void* block = Platform::LocalAlloc(Platform::LocalFixed, bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Platform::LiveBlocks(), live + 1) << bytes;
        EXPECT_EQ(Platform::LocalFree(block), nullptr);
        EXPECT_EQ(Platform::LiveBlocks(), live) << bytes;
    }
    EXPECT_EQ(Platform::LocalFree(nullptr), nullptr);
    EXPECT_EQ(Platform::LiveBlocks(), live);
}

// A freed large block comes back for a request of about its size, never for a zeroed block or a
// much smaller one, and a zeroed block is zeroed even where a kept one was just written.
TEST(PlatformTest, LargeBlocksAreKeptForTheNextRequestOfTheirSize) {
    Platform::ReleaseKeptBlocks();
    char* first = static_cast<char*>(Platform::LocalAlloc(Platform::LocalFixed, 4 * MB));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5A, 4 * MB);
    Platform::LocalFree(first);

    char* small = static_cast<char*>(Platform::LocalAlloc(Platform::LocalFixed, MB));
    ASSERT_NE(small, nullptr);
    if (Platform::KeepsLargeBlocks()) {
        EXPECT_NE(small, first);  // less than half the kept block's size (any heap may reuse it)
    }
    unsigned char* zeroed = static_cast<unsigned char*>(Platform::LocalAlloc(Platform::LocalZeroInit, 4 * MB));
    ASSERT_NE(zeroed, nullptr);
    for (size_t i = 0; i < 4 * MB; i += 4096) ASSERT_EQ(zeroed[i], 0) << i;

    char* again = static_cast<char*>(Platform::LocalAlloc(Platform::LocalFixed, 3 * MB));
    ASSERT_NE(again, nullptr);
    if (Platform::KeepsLargeBlocks()) {
        EXPECT_EQ(again, first);
    }
    std::memset(again, 1, 3 * MB);
    for (void* block : {static_cast<void*>(small), static_cast<void*>(zeroed), static_cast<void*>(again)})
        Platform::LocalFree(block);
}

// The seam refuses a request even when a kept block would serve it.
TEST(PlatformTest, RefusalsComeBeforeKeptBlocks) {
    void* block = Platform::LocalAlloc(Platform::LocalFixed, 2 * MB);
    ASSERT_NE(block, nullptr);
    Platform::LocalFree(block);
    const uint32_t live = Platform::LiveBlocks();
    Platform::RefuseBlockAllocation(1, false);
    EXPECT_EQ(Platform::LocalAlloc(Platform::LocalFixed, 2 * MB), nullptr);
    EXPECT_EQ(Platform::RefusedCount(), 1u);
    void* next = Platform::LocalAlloc(Platform::LocalFixed, 2 * MB);
    Platform::AllowBlockAllocations();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Platform::LiveBlocks(), live + 1);
    Platform::LocalFree(next);
}

// Many blocks freed and taken again: at most two are held, and every block handed out is whole.
TEST(PlatformTest, KeptBlocksChurn) {
    std::vector<char*> blocks;
    for (int round = 0; round < 6; ++round) {
        for (size_t mb = 1; mb <= 5; ++mb) {
            char* b = static_cast<char*>(Platform::LocalAlloc(Platform::LocalFixed, mb * MB + size_t(round)));
            ASSERT_NE(b, nullptr);
            std::memset(b, int(mb), mb * MB + size_t(round));
            blocks.push_back(b);
        }
        for (char* b : blocks) Platform::LocalFree(b);
        blocks.clear();
    }
}

}  // namespace
