// The stackless depth-first walk.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/tree/TreeSupport.h"

using namespace klxqv;

namespace {

struct Step {
    XmlWalk result;
    const char* name;
    int depth;
};

// R with children A (one child A1) and B, step by step, then the restart after WalkDone.
TEST(WalkTest, FollowsTheDocumentedExampleAndRestarts) {
    XmlDocument document;
    LOAD(document, "<R><A><A1/></A><B/></R>");
    XmlCursor cursor = RootCursor(document);
    static const Step steps[] = {
        {WalkEnter, "A1", 2}, {WalkLeave, "A1", 2}, {WalkLeave, "A", 1}, {WalkEnter, "B", 1},
        {WalkLeave, "B", 1},  {WalkDone, "R", 0},   {WalkEnter, "A", 1}, {WalkEnter, "A1", 2},
    };
    ASSERT_EQ(cursor.BeginWalk(), WalkEnter);
    EXPECT_STREQ(cursor.Name(), "A");
    EXPECT_EQ(cursor.Depth(), 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(cursor.WalkNext(), step.result);
        EXPECT_STREQ(cursor.Name(), step.name);
        EXPECT_EQ(cursor.Depth(), step.depth);
    }
}

TEST(WalkTest, LeafDoesNotMove) {
    XmlDocument document;
    LOAD(document, "<R><A/><B/></R>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(cursor.MoveToFirstChild());
    cursor.walkDown = 0;
    EXPECT_EQ(cursor.BeginWalk(), WalkDone);
    EXPECT_STREQ(cursor.Name(), "A");
    EXPECT_EQ(cursor.walkBase, 1);
    EXPECT_EQ(cursor.walkDown, 0) << "a walk that did not start keeps walkDown";
}

// Every element below the start is entered once and left once, in document order; the start's
// siblings are never reached; and the depth never goes below the start.
TEST(WalkTest, VisitsTheSubtreeOnlyAndFromAnyDepth) {
    XmlDocument document;
    LOAD(document, "<r><x><s><a><b/><c><d/></c></a><e/></s><t/></x><y/></r>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(Descend(cursor, "0.0"));  // s, placed at depth 2 by moving
    ASSERT_EQ(cursor.Depth(), 2);
    std::string trace;
    for (XmlWalk step = cursor.BeginWalk(); step != WalkDone; step = cursor.WalkNext()) {
        trace += (step == WalkEnter ? "+" : "-");
        trace += cursor.Name();
        ASSERT_GT(cursor.Depth(), 2);
    }
    EXPECT_EQ(trace, "+a+b-b+c+d-d-c-a+e-e");
    EXPECT_STREQ(cursor.Name(), "s");
    EXPECT_EQ(cursor.Depth(), 2);
}

// The walk keeps no table of ancestors: a chain far deeper than the parser allows is walked.
TEST(WalkTest, WalksAChainDeeperThanAnyTable) {
    XmlDocument document;
    ASSERT_NE(document.NewDocument("r"), nullptr);
    XmlCursor builder = RootCursor(document);
    const int levels = 5000;
    for (int i = 0; i < levels; ++i) ASSERT_TRUE(builder.InsertNewElement("n", InsertPosition::LastChild));
    XmlCursor cursor = RootCursor(document);
    int enters = 0;
    int leaves = 0;
    int deepest = 0;
    for (XmlWalk step = cursor.BeginWalk(); step != WalkDone; step = cursor.WalkNext()) {
        if (step == WalkEnter) ++enters;
        if (step == WalkLeave) ++leaves;
        if (cursor.Depth() > deepest) deepest = cursor.Depth();
    }
    EXPECT_EQ(enters, levels);
    EXPECT_EQ(leaves, levels);
    EXPECT_EQ(deepest, levels);
    EXPECT_EQ(cursor.Element(), document.root);
}

// The attribute iteration and the walk are independent.
TEST(WalkTest, AttributeIterationRunsBesideTheWalk) {
    XmlDocument document;
    LOAD(document, "<r p=\"1\" q=\"2\"><a/><b/></r>");
    XmlCursor cursor = RootCursor(document);
    const char* name;
    const char* value;
    ASSERT_TRUE(cursor.FirstAttribute(&name, &value));
    ASSERT_EQ(cursor.BeginWalk(), WalkEnter);
    ASSERT_TRUE(cursor.NextAttribute(&name, &value));
    EXPECT_STREQ(name, "q");
    EXPECT_EQ(cursor.WalkNext(), WalkLeave);
    EXPECT_EQ(cursor.WalkNext(), WalkEnter);
    EXPECT_STREQ(cursor.Name(), "b");
}

}  // namespace
