// Step lists with their iterators, node lists, and the node entries they take from the
// document's record pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Platform.h"
#include "tests/xml/xpath/PathSupport.h"
#include "xml/xpath/StepList.h"
#include "xml/xpath/XPathQuery.h"

using namespace klxqv;

namespace {

// ---- StepList ----

// A step told apart by its position.
PathStep Numbered(int32_t position) {
    // Only the position is set; the other fields keep their defaults, so the position alone tells
    // one step from another.
    PathStep step;
    step.position = position;
    return step;
}

TEST(StepList, EmptyListHasNoFirstOrLastStep) {
    StepList list;
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
}

TEST(StepList, AppendKeepsTheOrderPastTheStepsHeldInPlace) {
    // Far more than the steps held in the list itself: the array moves to the heap and doubles.
    StepList list;
    const int32_t steps = 1000;
    for (int32_t i = 0; i < steps; ++i) {
        ASSERT_TRUE(list.Append(Numbered(i)));
        // Looking at the last step after each append pins a faulty growth to the append that
        // caused it.
        ASSERT_EQ(list.Last()->position, i);
    }
    ASSERT_EQ(list.count, uint32_t(steps));
    EXPECT_EQ(list.First()->position, 0);
    // Reading all steps back after the last growth shows that the earlier ones were carried over
    // each time the array moved.
    for (int32_t i = 0; i < steps; ++i) EXPECT_EQ(list[uint32_t(i)].position, i);
    EXPECT_GE(list.capacity, list.count);
}

// ---- NodeList ----

// r with children c0 ... c(n-1).
struct Children {
    XmlDocument document;
    // Pointers into the document's tree in document order, so elements[i] is the i-th c. They are
    // valid only as long as the document is.
    std::vector<XmlElement*> elements;
    // With n = 3 the text is an r holding three empty c. A failed parse is reported with EXPECT
    // because the ASSERT macros cannot be used in a constructor.
    explicit Children(int n) {
        std::string text = "<r>";
        for (int i = 0; i < n; ++i) text += "<c/>";
        text += "</r>";
        EXPECT_TRUE(document.Parse(text.c_str()));
        for (XmlElement* e = document.root->firstChild; e; e = e->nextSibling) elements.push_back(e);
    }
    // The depth is written after Place, which sets one of its own. The default of 1 is the level
    // of a child of r, the root being at 0.
    XmlCursor On(int i, int16_t depth = 1) {
        XmlCursor cursor;
        cursor.Place(&document, elements[size_t(i)]);
        cursor.depth = depth;
        return cursor;
    }
};

// True when `address` lies inside a block of the document's record pool.
bool InRecordPool(const XmlDocument& document, const void* address) {
    // Only the used part of a block counts, from Data() up to but not including Data() + used. An
    // address in the unfilled tail is not in the pool.
    for (PoolBlock* block = document.recordPool; block; block = block->next) {
        const char* data = block->Data();
        if (static_cast<const char*>(address) >= data && static_cast<const char*>(address) < data + block->used) return true;
    }
    return false;
}

TEST(NodeList, RepeatsOfAnElementLeaveTheListUnchanged) {
    Children tree(3);
    NodeList list(&tree.document);
    // Element 1 goes in before element 0, so a list sorted in document order would fail the checks
    // below.
    list.Add(tree.On(1));
    list.Add(tree.On(0));
    // Another depth and another attribute position: still the same element.
    XmlCursor other = tree.On(1, 7);
    // The pointer is only a value that differs from the first cursor's. It points at no attribute,
    // so Add must not follow it.
    other.attribute = reinterpret_cast<XmlAttribute*>(&other);
    list.Add(other);
    list.Add(tree.On(0, -2));
    list.Add(tree.On(2));
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.first->cursor->element, tree.elements[1]);
    // The entry keeps the cursor of the first Add, with depth 1; the repeat with depth 7 did not
    // overwrite it.
    EXPECT_EQ(list.first->cursor->depth, 1);
    EXPECT_EQ(list.first->next->cursor->element, tree.elements[0]);
    EXPECT_EQ(list.last->cursor->element, tree.elements[2]);
    EXPECT_EQ(list.last->prev, list.first->next);
    EXPECT_EQ(list.first->prev, nullptr);
    EXPECT_EQ(list.last->next, nullptr);
}

TEST(NodeList, FirstAddMakesCurrentLaterOnesDoNot) {
    Children tree(3);
    NodeList list(&tree.document);
    EXPECT_EQ(list.current, nullptr);
    list.Add(tree.On(0));
    EXPECT_EQ(list.current, list.first);
    list.Add(tree.On(1));
    EXPECT_EQ(list.current, list.first);
    // This moves current from the first entry to the second. The Add that follows must leave it
    // there, although the list grows behind it.
    EXPECT_TRUE(list.Advance());
    list.Add(tree.On(2));
    EXPECT_EQ(list.current->cursor->element, tree.elements[1]);
}

TEST(NodeList, TakeCopiesEveryFieldAndAdvances) {
    Children tree(2);
    NodeList list(&tree.document);
    XmlCursor source = tree.On(0, 5);
    source.walkBase = 3;
    source.walkDown = 1;
    list.Add(source);
    list.Add(tree.On(1));
    list.Rewind();
    XmlCursor copy;
    // CopyCurrent does not move on: the first Take below still finds the first entry, and only the
    // second Take gives element 1.
    list.CopyCurrent(copy);
    EXPECT_EQ(copy.document, &tree.document);
    EXPECT_EQ(copy.element, tree.elements[0]);
    EXPECT_EQ(copy.depth, 5);
    EXPECT_EQ(copy.walkBase, 3);
    EXPECT_EQ(copy.walkDown, 1);
    EXPECT_TRUE(list.Take(copy));
    EXPECT_TRUE(list.Take(copy));
    EXPECT_EQ(copy.element, tree.elements[1]);
    EXPECT_FALSE(list.Take(copy));
    EXPECT_FALSE(list.Advance());
    list.Rewind();
    // Of two entries, the first Advance reaches the second and returns true. The next one runs off
    // the end, returns false and leaves current null.
    EXPECT_TRUE(list.Advance());
    EXPECT_FALSE(list.Advance());
    EXPECT_EQ(list.current, nullptr);
}

TEST(NodeList, EmptyListTakesNothingAndGivesNothingBack) {
    Children tree(1);
    // The head of the document's free list. The list lives in an inner scope so that its
    // destructor has run when the head is compared again.
    NodeEntry* before = tree.document.freeNodeEntries;
    {
        NodeList list(&tree.document);
        EXPECT_EQ(list.Document(), &tree.document);
        XmlCursor copy;
        EXPECT_FALSE(list.Take(copy));
        EXPECT_FALSE(list.Advance());
        list.Add(XmlCursor());  // no element: nothing to list
        EXPECT_EQ(list.Count(), 0u);
    }
    EXPECT_EQ(tree.document.freeNodeEntries, before);
}

TEST(NodeList, EntriesComeFromThePoolAndReturnInListOrder) {
    for (int n : {1, 5, 100}) {
        Children tree(n);
        std::vector<NodeEntry*> entries;
        {
            NodeList list(&tree.document);
            // Added back to front, so that list order is not pool order.
            for (int i = n - 1; i >= 0; --i) list.Add(tree.On(i));
            // A second pass of repeats, in the other direction. It must take no entries, so the
            // count stays n.
            for (int i = 0; i < n; ++i) list.Add(tree.On(i));
            ASSERT_EQ(list.Count(), uint32_t(n));
            // The first entry holds the element added first, elements[n - 1], so the index runs
            // down as the entries run on.
            int i = n - 1;
            for (NodeEntry* entry = list.first; entry; entry = entry->next, --i) {
                EXPECT_TRUE(InRecordPool(tree.document, entry));
                EXPECT_EQ(entry->cursor->element, tree.elements[size_t(i)]);
                entries.push_back(entry);
            }
        }
        // The next n entries are those of the list, the first entry first, each with a fresh
        // default cursor.
        std::vector<NodeEntry*> again;
        for (size_t i = 0; i < entries.size(); ++i) {
            NodeEntry* entry = tree.document.AllocNodeEntry();
            ASSERT_NE(entry, nullptr);
            again.push_back(entry);
            ASSERT_NE(entry->cursor, nullptr);
            EXPECT_EQ(entry->cursor->element, nullptr);
            EXPECT_EQ(entry->next, nullptr);
            EXPECT_EQ(entry->prev, nullptr);
        }
        EXPECT_EQ(again, entries) << n;
        // Taking n entries emptied the free list, so the destructor gave back exactly n and the
        // repeats left no extra one there.
        EXPECT_EQ(tree.document.freeNodeEntries, nullptr);
        for (NodeEntry* entry : again) {
            // The cursor is a heap object apart from the pooled entry, so it is deleted before the
            // entry goes back to the free list.
            delete entry->cursor;
            tree.document.FreeNodeEntry(entry);
        }
    }
}

TEST(NodeList, RepeatedQueriesReuseTheEntries) {
    Children tree(50);
    XmlCursor root;
    ASSERT_TRUE(root.Attach(&tree.document));
    // A first query takes 50 entries from the pool, and deleting its list puts them on the free
    // list. The figures below are read after that, so they already include this cost.
    delete root.SelectAll("c");
    uint32_t blocks = Platform::BlockAllocationCount();
    PoolBlock* pool = tree.document.recordPool;
    uint32_t used = pool->used;
    for (int i = 0; i < 10; ++i) {
        NodeList* list = root.SelectAll("c");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Count(), 50u);
        delete list;
    }
    // An unchanged block count, pool head and fill level together show that all ten queries lived
    // off the free list.
    EXPECT_EQ(Platform::BlockAllocationCount(), blocks);
    EXPECT_EQ(tree.document.recordPool, pool);
    EXPECT_EQ(pool->used, used);
}

TEST(NodeList, AllocNodeEntryTakesTheFreeListFirst) {
    XmlDocument document;
    ASSERT_NE(document.NewDocument("r"), nullptr);
    NodeEntry* a = document.AllocNodeEntry();
    NodeEntry* b = document.AllocNodeEntry();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(InRecordPool(document, a));
    delete a->cursor;
    delete b->cursor;
    document.FreeNodeEntry(a);
    document.FreeNodeEntry(b);
    // The free list works as a stack: b was freed last, so it is the head and links to a. The next
    // allocation pops b, clears its link and leaves a as the head.
    EXPECT_EQ(document.freeNodeEntries, b);
    EXPECT_EQ(b->next, a);
    NodeEntry* again = document.AllocNodeEntry();
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->next, nullptr);
    EXPECT_EQ(document.freeNodeEntries, a);
    delete again->cursor;
    document.FreeNodeEntry(again);
}

TEST(NodeList, AddDropsTheCursorWhenTheDocumentHasNoEntry) {
    Children tree(2);
    // The entries come from a document without blocks, and every block is refused.
    XmlDocument empty;
    // Counted once both documents exist, so that a difference at the end can only come from the
    // list.
    uint32_t live = Platform::LiveBlocks();
    Platform::RefuseBlockAllocation(1, true);
    {
        // The cursors stand in tree, but the list belongs to empty, and the entries are asked of
        // the list's own document.
        NodeList list(&empty);
        list.Add(tree.On(0));
        list.Add(tree.On(1));
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_EQ(list.first, nullptr);
        EXPECT_EQ(list.current, nullptr);
    }
    // Without a refusal the empty list would prove nothing about a failed allocation.
    EXPECT_NE(Platform::RefusedCount(), 0u);
    Platform::AllowBlockAllocations();
    EXPECT_EQ(Platform::LiveBlocks(), live);
    EXPECT_EQ(empty.freeNodeEntries, nullptr);
}

TEST(NodeList, ManyEntriesWithRepeatsKeepOrder) {
    // Past the size where the list indexes its elements: new elements and repeats interleaved.
    Children tree(1000);
    NodeList list(&tree.document);
    // The 500 even elements go in first, at depth 1. Round 0 then adds the odd ones at depth 2
    // among even repeats, and round 1, at depth 3, is all repeats.
    for (int i = 0; i < 1000; i += 2) list.Add(tree.On(i));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 1000; ++i) list.Add(tree.On(i, int16_t(round + 2)));
    }
    ASSERT_EQ(list.Count(), 1000u);
    // The even ones in the order of the first pass, then the odd ones, each as first added.
    std::vector<XmlElement*> expected;
    for (int i = 0; i < 1000; i += 2) expected.push_back(tree.elements[size_t(i)]);
    for (int i = 1; i < 1000; i += 2) expected.push_back(tree.elements[size_t(i)]);
    std::vector<XmlElement*> listed;
    for (NodeEntry* entry = list.first; entry; entry = entry->next) {
        listed.push_back(entry->cursor->element);
        // The size is read after the push, so entries 1 to 500 are the even elements at depth 1
        // and entry 501 is the first odd one. Depth 3 from the second round must not show up.
        EXPECT_EQ(entry->cursor->depth, listed.size() <= 500 ? 1 : 2);
    }
    EXPECT_EQ(listed, expected);
}

}  // namespace
