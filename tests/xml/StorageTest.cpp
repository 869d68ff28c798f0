// Document storage: the growth rule, first fit, free lists and their order, subtree recycling,
// compaction, and refused blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

// Capacities come newest block first because a new block is put at the head of its chain, so the
// expected lists below read backwards in time.
std::vector<uint32_t> Capacities(const PoolBlock* chain) {
    std::vector<uint32_t> sizes;  // newest first
    for (; chain != nullptr; chain = chain->next) sizes.push_back(chain->capacity);
    return sizes;
}

// The bytes of a block start right behind its header, hence chain + 1. The test runs up to the
// capacity and not up to used, so the unallocated tail counts as inside too.
bool InChain(const PoolBlock* chain, const void* p) {
    for (; chain != nullptr; chain = chain->next) {
        const char* data = reinterpret_cast<const char*>(chain + 1);
        if (p >= data && p < data + chain->capacity) return true;
    }
    return false;
}

// The limit of 10000 items ends the walk on a list that loops back on itself. The comparison then
// fails instead of the test hanging; the longest list here has 1000 entries.
template <typename T, typename Next>
std::vector<T*> ListOf(T* head, Next next) {
    std::vector<T*> items;
    for (; head != nullptr && items.size() < 10000; head = next(head)) items.push_back(head);
    return items;
}

// A freed element is linked through nextSibling and a freed attribute through next, so no extra
// field is needed, but the old link of a record is lost once it is freed.
std::vector<XmlElement*> FreeElements(XmlDocument& d) {
    return ListOf(d.freeElements, [](XmlElement* e) { return e->nextSibling; });
}
std::vector<XmlAttribute*> FreeAttributes(XmlDocument& d) {
    return ListOf(d.freeAttributes, [](XmlAttribute* a) { return a->next; });
}

// Builds trees by hand: the parser is tested on its own.
XmlElement* AddChild(XmlDocument& d, XmlElement* parent, const char* name) {
    // No result is checked here, so the helper must not run while blocks are refused. It also
    // relies on AllocElement returning cleared links: nextSibling is never set and ends the chain
    // as it is.
    XmlElement* e = d.AllocElement();
    e->name = d.CopyString(name);
    e->parent = parent;
    if (parent->firstChild == nullptr) {
        parent->firstChild = e;
    } else {
        XmlElement* last = parent->firstChild;
        while (last->nextSibling != nullptr) last = last->nextSibling;
        last->nextSibling = e;
    }
    return e;
}

XmlAttribute* AddAttribute(XmlDocument& d, XmlElement* e, const char* name, const char* value) {
    XmlAttribute* a = d.AllocAttribute();
    a->name = d.CopyString(name);
    a->value = d.CopyString(value);
    // The walk goes over the link fields themselves, so an empty list and a filled one take the
    // same path, and attributes keep the order in which they were added.
    XmlAttribute** tail = &e->attributes;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = a;
    return a;
}

// Names, texts and attributes in document order, for comparing trees.
std::string Describe(const XmlElement* e, int depth = 0) {
    // One space per level tells a child from a sibling of the same name. Siblings of the starting
    // element are not visited, and attribute names and values must not be null, while a null name
    // or text is allowed.
    std::string s(size_t(depth), ' ');
    s += e->name ? e->name : "(null)";
    if (e->text) s += std::string(" '") + e->text + "'";
    for (const XmlAttribute* a = e->attributes; a; a = a->next) s += std::string(" ") + a->name + "=" + a->value;
    s += "\n";
    for (const XmlElement* c = e->firstChild; c; c = c->nextSibling) s += Describe(c, depth + 1);
    return s;
}

// Checks after every test that each block taken from the platform was given back. Documents are
// locals of the test bodies, so their destructors have run by the time TearDown compares the
// counts.
class StorageTest : public ::testing::Test {
protected:
    // The count at the start is the baseline, so blocks that were already live before the test do
    // not matter.
    void SetUp() override { live = Platform::LiveBlocks(); }
    void TearDown() override { EXPECT_EQ(Platform::LiveBlocks(), live); }
    uint32_t live = 0;
};

TEST_F(StorageTest, ConstructionSizesTheElementRecord) {
    const uint32_t six = sizeof(XmlElement), word = sizeof(void*);
    struct Case { uint16_t userArea; uint32_t expected; };
    // The user area behind the record is rounded up to whole pointers: 1 byte costs one word,
    // exactly one word stays one, and one byte more takes two. This keeps the records that follow
    // aligned.
    const Case cases[] = {{0, six}, {1, six + word}, {uint16_t(word), six + word}, {uint16_t(word + 1), six + 2 * word}};
    for (const Case& c : cases) {
        XmlDocument d(c.userArea);
        EXPECT_EQ(d.elementSize, c.expected) << c.userArea;
    }
    XmlDocument plain;
    EXPECT_EQ(plain.elementSize, six);
    EXPECT_EQ(plain.root, nullptr);
    EXPECT_EQ(plain.stringPool, nullptr);
    EXPECT_EQ(plain.recordPool, nullptr);
    EXPECT_EQ(plain.outputBuffer, nullptr);
    EXPECT_EQ(plain.count, 0u);
    EXPECT_EQ(plain.formatFlags, 0u);
    EXPECT_EQ(plain.parseErrorCode, 0);
    EXPECT_EQ(plain.pathErrorCode, 0);
}

TEST_F(StorageTest, NewBlockRoundsToTheGranule) {
    // Capacities are rounded up to multiples of 256: 257 becomes 512, and 10000 becomes 40 * 256 =
    // 10240. A request of zero still gives a valid block, with no room in it.
    const uint32_t cases[][2] = {{0, 0}, {1, 256}, {256, 256}, {257, 512}, {1000, 1024}, {10000, 10240}};
    for (const auto& c : cases) {
        PoolBlock* b = XmlDocument::NewBlock(c[0]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->capacity, c[1]) << c[0];
        EXPECT_EQ(b->used, 0u);
        EXPECT_EQ(b->next, nullptr);
        // A block from NewBlock belongs to no document, so the caller has to free it.
        Platform::LocalFree(b);
    }
    // Rounding this size up would wrap around in 32 bits and give a tiny block, so the request has
    // to be refused instead.
    EXPECT_EQ(XmlDocument::NewBlock(0xFFFFFFFFu), nullptr);
}

TEST_F(StorageTest, GrowthRuleOfANewDocument) {
    XmlDocument d;
    PoolBlock* chain = nullptr;
    // One byte, then the rest of the head block: each next byte needs a new block by the rule.
    for (int i = 0; i < 5; ++i) {
        // The byte never fits, as the previous round left the head block full. The second request
        // then takes exactly what is left, 255 bytes in the first round.
        ASSERT_NE(d.PoolAlloc(1, &chain), nullptr);
        ASSERT_NE(d.PoolAlloc(chain->capacity - chain->used, &chain), nullptr);
    }
    std::vector<uint32_t> got = Capacities(chain);
    // Read from the right: 256 first, then half of it, 128, rounded up to 256. After that each
    // block is one and a half times the one before: 384 gives 512, 512 gives 768, and 768 gives
    // 1152, rounded to 1280.
    EXPECT_EQ(got, std::vector<uint32_t>({1280, 768, 512, 256, 256}));
    d.recordPool = chain;  // released by the document
}

TEST_F(StorageTest, GrowthRuleAfterAParse) {
    // A parse of a 9,999-byte text prepares a record block of 10,240 bytes; then 5,120, 7,680, 11,520.
    XmlDocument d;
    // The text block holds the 10000 bytes and a terminating NUL, so used is 10001 and the
    // capacity is rounded to 10240.
    char* text = d.PrepareText(10000);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[10000], '\0');
    EXPECT_EQ(Capacities(d.stringPool), std::vector<uint32_t>({10240}));
    ASSERT_EQ(Capacities(d.recordPool), std::vector<uint32_t>({10240}));
    EXPECT_EQ(d.stringPool->used, 10001u);
    // The first request fills the prepared block to the last byte. Each later one is as large as
    // the block the rule gives, half of 10240 and then one and a half times the previous, so it
    // fills that block and forces the next.
    for (uint32_t request : {10240u, 5120u, 7680u, 11520u}) ASSERT_NE(d.PoolAlloc(request, &d.recordPool), nullptr);
    EXPECT_EQ(Capacities(d.recordPool), std::vector<uint32_t>({11520, 7680, 5120, 10240}));
}

TEST_F(StorageTest, LargeRequestGetsItsOwnRoundedSize) {
    XmlDocument d;
    ASSERT_NE(d.AllocString(10), nullptr);
    // Only 246 bytes are left in the first block and the growth rule would give just 256, so the
    // request itself decides the size: 1000 rounded up to 1024.
    ASSERT_NE(d.AllocString(1000), nullptr);
    EXPECT_EQ(Capacities(d.stringPool), std::vector<uint32_t>({1024, 256}));
}

TEST_F(StorageTest, FirstFitReachesAnOlderBlock) {
    XmlDocument d;
    char* first = d.AllocString(200);
    char* big = d.AllocString(1000);
    ASSERT_EQ(Capacities(d.stringPool), std::vector<uint32_t>({1024, 256}));
    char* small = d.AllocString(40);  // 24 bytes free in the newest block, 56 in the first
    EXPECT_EQ(Capacities(d.stringPool), std::vector<uint32_t>({1024, 256}));
    // Strings are packed without padding, so the third one starts right after the 200 bytes of the
    // first.
    EXPECT_EQ(small, first + 200);
    EXPECT_EQ(big, d.stringPool->Data());
    // The older block has only 16 bytes left by now, so this also checks that a request equal to
    // the free space is accepted.
    char* tiny = d.AllocString(24);  // fits the newest block exactly
    EXPECT_EQ(tiny, big + 1000);
    EXPECT_EQ(d.stringPool->used, 1024u);
}

TEST_F(StorageTest, StringsAndRecordsKeepToTheirChains) {
    XmlDocument d;
    ASSERT_NE(d.NewDocument("root"), nullptr);
    EXPECT_TRUE(InChain(d.recordPool, d.root));
    EXPECT_TRUE(InChain(d.stringPool, d.root->name));
    EXPECT_FALSE(InChain(d.stringPool, d.root));
    XmlAttribute* a = d.AllocAttribute();
    EXPECT_TRUE(InChain(d.recordPool, a));
    // Records hold pointers, so they need pointer alignment. Strings do not, which is one reason
    // for keeping two chains.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % sizeof(void*), 0u);
    char* s = d.CopyString("value");
    EXPECT_STREQ(s, "value");
    EXPECT_TRUE(InChain(d.stringPool, s));
    EXPECT_EQ(d.CopyString(nullptr), nullptr);
}

TEST_F(StorageTest, AllocElementAfterFreeReturnsTheSameClearedRecord) {
    XmlDocument d(8);
    XmlElement* e = d.AllocElement();
    ASSERT_NE(e, nullptr);
    // These values only have to be nonzero. The attribute pointer does not point to an attribute
    // and the links lead back to the element, so nothing may follow them; FreeElement has to put
    // the record on the list without looking at its tree.
    e->name = "n";
    e->text = "t";
    e->attributes = reinterpret_cast<XmlAttribute*>(e);
    e->firstChild = e->parent = e;
    std::memset(e + 1, 0xAB, 8);
    d.FreeElement(e);
    EXPECT_EQ(d.freeElements, e);
    XmlElement* again = d.AllocElement();
    EXPECT_EQ(again, e);
    EXPECT_EQ(d.freeElements, nullptr);
    EXPECT_EQ(e->name, nullptr);
    EXPECT_EQ(e->text, nullptr);
    EXPECT_EQ(e->attributes, nullptr);
    EXPECT_EQ(e->firstChild, nullptr);
    EXPECT_EQ(e->nextSibling, nullptr);
    EXPECT_EQ(e->parent, nullptr);
    const unsigned char* area = reinterpret_cast<const unsigned char*>(e + 1);
    EXPECT_EQ(area[0] | area[1] | area[2] | area[3], 0);
    EXPECT_EQ(area[4], 0xAB);  // only the first four bytes of the user area are cleared
}

TEST_F(StorageTest, FreeListsAreLastInFirstOut) {
    XmlDocument d;
    XmlAttribute* a = d.AllocAttribute();
    XmlAttribute* b = d.AllocAttribute();
    d.FreeAttribute(a);
    d.FreeAttribute(b);
    EXPECT_EQ(FreeAttributes(d), std::vector<XmlAttribute*>({b, a}));
    // Written while the record lies on the free list, so the null name seen after the second
    // allocation shows that clearing happens when a record is taken, not only when it is freed.
    a->name = "x";
    EXPECT_EQ(d.AllocAttribute(), b);
    XmlAttribute* again = d.AllocAttribute();
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->name, nullptr);
    EXPECT_EQ(again->next, nullptr);
}

TEST_F(StorageTest, FreeAttributesSplicesTheChainInOrder) {
    XmlDocument d;
    d.NewDocument("r");
    XmlAttribute* old = d.AllocAttribute();
    d.FreeAttribute(old);
    XmlAttribute* x = AddAttribute(d, d.root, "x", "1");
    XmlAttribute* y = AddAttribute(d, d.root, "y", "2");
    XmlAttribute* z = AddAttribute(d, d.root, "z", "3");
    EXPECT_EQ(d.freeAttributes, nullptr);  // the freed record was taken again for x
    // Takes a fresh record and frees it at once, so the list is not empty when the chain of the
    // root is put in front of it. The result is x, y, z in their order and then the older entry.
    d.FreeAttribute(old = d.AllocAttribute());
    d.FreeAttributes(d.root);
    EXPECT_EQ(d.root->attributes, nullptr);
    EXPECT_EQ(FreeAttributes(d), std::vector<XmlAttribute*>({x, y, z, old}));
    d.FreeAttributes(d.root);  // nothing left: no change
    EXPECT_EQ(FreeAttributes(d).size(), 4u);
}

TEST_F(StorageTest, FreeSubtreeWithoutChildrenOnlyClearsFirstChild) {
    XmlDocument d;
    d.NewDocument("r");
    XmlElement* a = AddChild(d, d.root, "a");
    XmlElement* b = AddChild(d, d.root, "b");
    AddAttribute(d, a, "k", "v");
    // The element passed in stays in the tree with its attributes and siblings; only what lies
    // below it is recycled. With no children, both free lists stay empty.
    d.FreeSubtree(a);
    EXPECT_EQ(a->firstChild, nullptr);
    EXPECT_EQ(a->nextSibling, b);
    EXPECT_NE(a->attributes, nullptr);
    EXPECT_EQ(d.freeElements, nullptr);
    EXPECT_EQ(d.freeAttributes, nullptr);
}

TEST_F(StorageTest, FreeSubtreeRecyclesEveryDescendantChildrenFirst) {
    XmlDocument d;
    d.NewDocument("r");
    XmlElement* top = AddChild(d, d.root, "top");
    XmlElement* after = AddChild(d, d.root, "after");
    AddAttribute(d, top, "own", "1");
    XmlElement* a = AddChild(d, top, "a");
    XmlElement* a1 = AddChild(d, a, "a1");
    XmlElement* a1x = AddChild(d, a1, "a1x");
    XmlElement* a2 = AddChild(d, a, "a2");
    XmlElement* b = AddChild(d, top, "b");
    XmlAttribute* attrA = AddAttribute(d, a, "p", "1");
    XmlAttribute* attrA1x = AddAttribute(d, a1x, "q", "2");
    XmlAttribute* attrB1 = AddAttribute(d, b, "r", "3");
    XmlAttribute* attrB2 = AddAttribute(d, b, "s", "4");

    d.FreeSubtree(top);
    EXPECT_EQ(top->firstChild, nullptr);
    EXPECT_STREQ(top->attributes->name, "own");
    EXPECT_EQ(top->nextSibling, after);
    EXPECT_EQ(top->parent, d.root);
    // Each sibling chain joins the list after its members' children: a1x, then a1 a2, then a b.
    EXPECT_EQ(FreeElements(d), std::vector<XmlElement*>({a, b, a1, a2, a1x}));
    std::vector<XmlAttribute*> attrs = FreeAttributes(d);
    // Four and not five: the attribute "own" stays with top. The order is left open, only
    // membership is checked.
    EXPECT_EQ(attrs.size(), 4u);
    for (XmlAttribute* x : {attrA, attrA1x, attrB1, attrB2})
        EXPECT_NE(std::find(attrs.begin(), attrs.end(), x), attrs.end());
    // The records come back out of the free list.
    for (int i = 0; i < 5; ++i) EXPECT_NE(d.AllocElement(), nullptr);
    EXPECT_EQ(d.freeElements, nullptr);
}

TEST_F(StorageTest, DeepTreesBeyondTheParserLimit) {
    XmlDocument d;
    d.NewDocument("r");
    XmlElement* e = d.root;
    // Every level has one child, one text and one attribute, so both free lists must end up with
    // exactly 1000 entries; the root is kept by FreeSubtree and is not counted.
    const int depth = 1000;
    for (int i = 0; i < depth; ++i) {
        e = AddChild(d, e, "n");
        e->text = "t";
        AddAttribute(d, e, "k", "v");
    }
    std::string before = Describe(d.root);
    ASSERT_TRUE(d.Compact());
    EXPECT_EQ(Describe(d.root), before);
    d.FreeSubtree(d.root);
    EXPECT_EQ(FreeElements(d).size(), size_t(depth));
    EXPECT_EQ(FreeAttributes(d).size(), size_t(depth));
}

TEST_F(StorageTest, CompactCopiesTheTreeAndDropsTheOldPool) {
    XmlDocument d;
    d.NewDocument("root");
    XmlElement* a = AddChild(d, d.root, "a");
    // A string literal, so the document does not own it. Compact has to copy it like any other
    // string, and afterwards the tree no longer depends on it.
    a->text = "outside the pool";  // a shared string held elsewhere
    AddAttribute(d, a, "k", "v");
    XmlElement* b = AddChild(d, a, "b");
    b->text = d.CopyString("text of b");
    AddChild(d, d.root, "c");
    // 5000 bytes that no element refers to. They spread the old pool over several blocks and must
    // not be carried into the new one. Their contents are never set, so nothing may read them.
    for (int i = 0; i < 50; ++i) d.AllocString(100);  // garbage no tree uses
    std::string before = Describe(d.root);
    std::vector<PoolBlock*> oldBlocks;
    for (PoolBlock* p = d.stringPool; p; p = p->next) oldBlocks.push_back(p);
    ASSERT_GT(oldBlocks.size(), 1u);
    uint32_t blocksBefore = Platform::LiveBlocks();

    ASSERT_TRUE(d.Compact());
    EXPECT_EQ(Describe(d.root), before);
    // Old and new blocks cannot share an address, because the old ones have to stay alive until
    // their strings are copied.
    for (PoolBlock* p = d.stringPool; p; p = p->next)
        EXPECT_EQ(std::find(oldBlocks.begin(), oldBlocks.end(), p), oldBlocks.end());
    // Only string blocks may change in number: the old ones go, the new ones come, and the record
    // blocks stay where they are.
    EXPECT_EQ(Platform::LiveBlocks(), blocksBefore - oldBlocks.size() + Capacities(d.stringPool).size());
    EXPECT_TRUE(InChain(d.stringPool, a->text));
    EXPECT_TRUE(InChain(d.stringPool, a->attributes->value));
    EXPECT_TRUE(InChain(d.stringPool, d.root->name));
}

TEST_F(StorageTest, CompactSkipsTheRootsSiblingsAndAnEmptyDocument) {
    XmlDocument empty;
    EXPECT_TRUE(empty.Compact());
    EXPECT_EQ(empty.stringPool, nullptr);

    XmlDocument d;
    d.NewDocument("root");
    // Lives on the stack and carries a literal name, so a name found in the pool would show that
    // Compact had gone past the root.
    XmlElement stray{"stray", nullptr, nullptr, nullptr, nullptr, nullptr};
    d.root->nextSibling = &stray;
    ASSERT_TRUE(d.Compact());
    EXPECT_FALSE(InChain(d.stringPool, stray.name));
    // The stray element is destroyed before the document, so it is unlinked here to leave no
    // dangling pointer in the tree.
    d.root->nextSibling = nullptr;
}

TEST_F(StorageTest, CompactRefusedKeepsTheOldPool) {
    XmlDocument d;
    d.NewDocument("root");
    AddChild(d, d.root, "child")->text = d.CopyString("text");
    std::string before = Describe(d.root);
    PoolBlock* pool = d.stringPool;
    // Refuses the first request from here on and those after it. The setting is shared by the
    // whole process, so it has to be lifted again before the test ends; a plain EXPECT in between
    // does not leave the test early.
    Platform::RefuseBlockAllocation(1, true);
    EXPECT_FALSE(d.Compact());
    Platform::AllowBlockAllocations();
    EXPECT_EQ(d.stringPool, pool);
    EXPECT_EQ(Describe(d.root), before);
    EXPECT_TRUE(InChain(d.stringPool, d.root->name));
}

TEST_F(StorageTest, NewDocumentReplacesAParsedTree) {
    XmlDocument d;
    d.NewDocument("old");
    AddChild(d, d.root, "child");
    d.formatFlags = FormatLineBreaks;
    d.parseErrorCode = 5;
    d.count = 17;
    const char* name = d.NewDocument("a");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(d.root->name, "a");
    EXPECT_EQ(d.root->firstChild, nullptr);
    EXPECT_EQ(d.root->attributes, nullptr);
    EXPECT_EQ(d.root->text, nullptr);
    // The old records went away with their blocks. Had they been put on the free list, it would
    // now point into released memory.
    EXPECT_EQ(d.freeElements, nullptr);
    EXPECT_EQ(d.formatFlags, FormatLineBreaks);  // Clear keeps the flags, codes and count
    EXPECT_EQ(d.parseErrorCode, 5);
    EXPECT_EQ(d.count, 17u);
}

TEST_F(StorageTest, ClearIsHarmlessOnAnEmptyDocumentAndTwice) {
    XmlDocument d;
    d.Clear();
    d.Clear();
    d.NewDocument("r");
    // Clear releases this buffer, so it must come from the platform allocator; the block count in
    // TearDown would show it if it were only forgotten.
    d.outputBuffer = static_cast<char*>(Platform::LocalAlloc(Platform::LocalFixed, 16));
    // A list of one entry that lies inside the record pool. Clear must reset the list head too, or
    // the next allocation would hand out a record from a freed block.
    d.freeAttributes = d.AllocAttribute();
    d.Clear();
    EXPECT_EQ(d.root, nullptr);
    EXPECT_EQ(d.outputBuffer, nullptr);
    EXPECT_EQ(d.stringPool, nullptr);
    EXPECT_EQ(d.recordPool, nullptr);
    EXPECT_EQ(d.freeAttributes, nullptr);
    d.Clear();
}

TEST_F(StorageTest, RefusedBlocksGiveNull) {
    XmlDocument d;
    // Each call below needs a new block, as the document has none yet, so each one has to report
    // the refusal with null and leave no root behind.
    Platform::RefuseBlockAllocation(1, true);
    EXPECT_EQ(d.AllocString(1), nullptr);
    EXPECT_EQ(d.CopyString("x"), nullptr);
    EXPECT_EQ(d.AllocElement(), nullptr);
    EXPECT_EQ(d.AllocAttribute(), nullptr);
    EXPECT_EQ(d.NewDocument("r"), nullptr);
    EXPECT_EQ(d.root, nullptr);
    EXPECT_EQ(d.PrepareText(10), nullptr);
    Platform::AllowBlockAllocations();

    // The record block refused, the name copy refused: a root with a null name remains.
    Platform::RefuseBlockAllocation(2, false);
    EXPECT_EQ(d.NewDocument("r"), nullptr);
    Platform::AllowBlockAllocations();
    ASSERT_NE(d.root, nullptr);
    EXPECT_EQ(d.root->name, nullptr);

    // PrepareText without its record block still hands out the text buffer.
    Platform::RefuseBlockAllocation(2, false);
    // The document still owns the record block of the nameless root. PrepareText drops it before
    // it allocates, so a null recordPool below means that the old block is gone and the new one
    // was refused.
    char* text = d.PrepareText(10);
    Platform::AllowBlockAllocations();
    EXPECT_NE(text, nullptr);
    EXPECT_EQ(d.recordPool, nullptr);
}

TEST_F(StorageTest, EveryRefusalOfABuildLeavesNothingBehind) {
    uint32_t refusals = ReplayAllocationFailures([] {
        // The document lives inside the lambda, so every early return runs its destructor, and a
        // leaked block would show up in TearDown.
        XmlDocument d;
        if (d.NewDocument("root") == nullptr) return;
        for (int i = 0; i < 40; ++i) {
            XmlElement* e = d.AllocElement();
            if (e == nullptr) return;
            // The result is not checked on purpose: a refused copy leaves a null name and the
            // build goes on, so Compact also meets elements without one. Each name takes 51 bytes,
            // so forty of them need far more than the first block of 256.
            e->name = d.CopyString("a fairly long element name to fill the string pool");
            e->parent = d.root;
            // Putting each element at the front needs no walk to the end, and it is linked only
            // after its allocation succeeded, so the tree is whole at every return.
            e->nextSibling = d.root->firstChild;
            d.root->firstChild = e;
        }
        if (!d.Compact()) {
            // Compact may fail only because a block was refused, never on its own.
            EXPECT_NE(Platform::RefusedCount(), 0u);
        }
    });
    EXPECT_GT(refusals, 3u);
}

}  // namespace
