// Walks and merges of trees deeper than the cursor's 16-bit depth counts: only editing builds
// them, and every element must still be reached (or the merge refused).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/xml/tree/TreeSupport.h"

using namespace klxqv;

namespace {

// More levels than a signed and an unsigned 16-bit count hold.
const int DeepLevels = 70000;

// Below the root "r": a chain of `levels` elements, the deepest one carrying k="v", then a
// second child "last" that a walk ending early would leave out.
void BuildChain(XmlDocument& document, int levels) {
    ASSERT_NE(document.NewDocument("r"), nullptr);
    XmlCursor builder = RootCursor(document);
    for (int i = 0; i < levels; ++i) ASSERT_TRUE(builder.InsertNewElement("n", InsertPosition::LastChild));
    ASSERT_NE(builder.SetAttribute("k", "v"), nullptr);
    builder = RootCursor(document);
    ASSERT_TRUE(builder.InsertNewElement("last", InsertPosition::LastChild));
}

// The walk comes back to its starting element only there, however many times the depth wraps:
// every element is entered and left once, and a sibling after the chain is walked too.
TEST(DeepTreeTest, WalkReachesEveryLevel) {
    XmlDocument document;
    BuildChain(document, DeepLevels);
    for (int16_t startDepth : {int16_t(0), int16_t(-5), int16_t(32767)}) {
        SCOPED_TRACE(startDepth);
        XmlCursor cursor = RootCursor(document);
        cursor.depth = startDepth;
        int enters = 0;
        int leaves = 0;
        bool sawLast = false;
        for (XmlWalk step = cursor.BeginWalk(); step != WalkDone; step = cursor.WalkNext()) {
            if (step == WalkEnter) ++enters;
            if (step == WalkLeave) ++leaves;
            if (step == WalkEnter && std::string(cursor.Name()) == "last") sawLast = true;
            ASSERT_LE(enters, DeepLevels + 1);
        }
        EXPECT_EQ(enters, DeepLevels + 1);
        EXPECT_EQ(leaves, DeepLevels + 1);
        EXPECT_TRUE(sawLast) << "the walk ended before the root's second child";
        EXPECT_EQ(cursor.Element(), document.root);
        EXPECT_EQ(cursor.Depth(), startDepth);
        // The walk starts again after WalkDone.
        EXPECT_EQ(cursor.WalkNext(), WalkEnter);
        EXPECT_EQ(cursor.Element(), document.root->firstChild);
    }
}

// Mirroring a chain deeper than the depth counts copies every element, and the cursors come
// back to their starting elements.
TEST(DeepTreeTest, MirrorCopiesEveryLevel) {
    XmlDocument source;
    XmlDocument destination;
    BuildChain(source, DeepLevels);
    ASSERT_NE(destination.NewDocument("r"), nullptr);
    XmlCursor from = RootCursor(source);
    XmlCursor to = RootCursor(destination);
    auto mirror = [](XmlCursor* s, XmlCursor* other, uint32_t) -> uint32_t {
        if (other == nullptr) return MergeAccept | MergeCreatePath;
        return std::strcmp(s->Name(), other->Name()) == 0 ? (MergeAccept | MergeCopy) : 0u;
    };
    const bool merged = to.Merge(from, nullptr, mirror, nullptr, 0);
    ASSERT_TRUE(merged) << "a merge that cannot follow the depth must not pass";
    EXPECT_EQ(CountTree(destination.root).elements, uint64_t(DeepLevels) + 2);
    EXPECT_TRUE(Dump(destination) == Dump(source)) << "the copy differs from the source";
    EXPECT_EQ(from.Element(), source.root);
    EXPECT_EQ(to.Element(), destination.root);
    EXPECT_EQ(from.Depth(), 0);
    EXPECT_EQ(to.Depth(), 0);

    // Again onto the copy: every element is found, nothing is created.
    const uint64_t records = RecordBytesUsed(destination);
    ASSERT_TRUE(to.Merge(from, nullptr, mirror, nullptr, 0));
    EXPECT_EQ(RecordBytesUsed(destination), records);
    EXPECT_EQ(to.Element(), destination.root);
}

}  // namespace
