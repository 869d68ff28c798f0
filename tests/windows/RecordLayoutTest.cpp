// The record layouts of the 32-bit target as the running code sees them: record sizes, the user
// area rounded up to 4 bytes, and records carved from a block's data area right after its
// three-word header.
#include <gtest/gtest.h>

#include <cstdint>

#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

using namespace klxqv;

namespace {

static_assert(sizeof(void*) == 4, "the Windows build is the 32-bit target");

struct UserAreaCase {
    uint16_t userAreaSize;
    uint16_t elementSize;
};

// Six 4-byte fields, then the user area rounded up to a multiple of 4.
const UserAreaCase kUserAreaCases[] = {
    {0, 24}, {1, 28}, {3, 28}, {4, 28}, {5, 32}, {8, 32}, {9, 36}, {100, 124}, {1001, 1028},
};

TEST(RecordLayout32, ElementSizeRoundsTheUserAreaToFour) {
    EXPECT_EQ(XmlDocument().elementSize, 24u);
    for (const UserAreaCase& c : kUserAreaCases) {
        XmlDocument document(c.userAreaSize);
        EXPECT_EQ(document.elementSize, c.elementSize) << "user area " << c.userAreaSize;
    }
}

TEST(RecordLayout32, RecordsFollowTheBlockHeader) {
    XmlDocument document(5);
    XmlElement* first = document.AllocElement();
    ASSERT_NE(first, nullptr);
    PoolBlock* block = document.recordPool;
    ASSERT_NE(block, nullptr);
    // The data area starts 12 bytes into the block; records are carved from it one after another.
    EXPECT_EQ(reinterpret_cast<char*>(first), reinterpret_cast<char*>(block) + 12);
    XmlAttribute* attribute = document.AllocAttribute();
    XmlElement* second = document.AllocElement();
    ASSERT_NE(attribute, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(attribute), reinterpret_cast<char*>(first) + 32);
    EXPECT_EQ(reinterpret_cast<char*>(second), reinterpret_cast<char*>(attribute) + 12);
    EXPECT_EQ(block->used, 32u + 12u + 32u);
    EXPECT_EQ(block->capacity, 256u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 4, 0u);

    // A node-list entry is 12 bytes too, carved after the records before it; a freed one is
    // handed out again from its free list.
    NodeEntry* entry = document.AllocNodeEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(entry), reinterpret_cast<char*>(second) + 32);
    NodeEntry* next = document.AllocNodeEntry();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(next), reinterpret_cast<char*>(entry) + 12);
    EXPECT_EQ(block->used, 32u + 12u + 32u + 12u + 12u);
    delete entry->cursor;
    document.FreeNodeEntry(entry);
    delete next->cursor;
    document.FreeNodeEntry(next);
    NodeEntry* again = document.AllocNodeEntry();
    EXPECT_EQ(again, next);
    delete again->cursor;
    document.FreeNodeEntry(again);
    EXPECT_EQ(block->used, 32u + 12u + 32u + 12u + 12u);
}

}  // namespace
