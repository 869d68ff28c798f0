// Cursors: placing, the five moves and their depth, attribute iteration and the queries.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/xml/tree/TreeSupport.h"

using namespace klxqv;

namespace {

// r with children a (child a1, attributes x y z), b (text), c.
const char* const Sample = "<r><a x=\"1\" y=\"2\" z=\"3\"><a1/></a><b>text</b><c/></r>";

// With no element to stand on, the cursor refuses four of the moves, while MoveToFirstSibling
// returns true and goes nowhere. The root gets the same answer further down, as it has no parent
// whose first child could be looked up.
TEST(CursorTest, DefaultCursorRefusesEveryMoveButFirstSibling) {
    XmlCursor cursor;
    EXPECT_EQ(cursor.document, nullptr);
    EXPECT_EQ(cursor.Element(), nullptr);
    EXPECT_EQ(cursor.Depth(), 0);
    EXPECT_EQ(cursor.walkBase, 0);
    EXPECT_EQ(cursor.walkDown, 0);
    EXPECT_EQ(cursor.attribute, nullptr);
    EXPECT_FALSE(cursor.MoveToRoot());
    EXPECT_FALSE(cursor.MoveToFirstChild());
    EXPECT_FALSE(cursor.MoveToNextSibling());
    EXPECT_FALSE(cursor.MoveToParent());
    EXPECT_TRUE(cursor.MoveToFirstSibling());
    EXPECT_EQ(cursor.Element(), nullptr);
    EXPECT_STREQ(cursor.Name(), "");
    EXPECT_EQ(cursor.Text(), nullptr);
    EXPECT_FALSE(cursor.HasChildren());
    EXPECT_EQ(cursor.UserData(), nullptr);
    EXPECT_TRUE(cursor.AtStart());
    // The out parameters start with a marker text, so a refused call that wrote a null or an empty
    // string through name would show in the check below.
    const char* name = "untouched";
    const char* value = "untouched";
    EXPECT_FALSE(cursor.FirstAttribute(&name, &value));
    EXPECT_FALSE(cursor.NextAttribute(&name, &value));
    EXPECT_FALSE(cursor.CurrentAttribute(&name, &value));
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(cursor.Depth(), 0);
}

TEST(CursorTest, NodeRefStandsOnTheRootAndResetsThePathError) {
    XmlNodeRef none;
    EXPECT_EQ(none.document, nullptr);
    EXPECT_EQ(none.element, nullptr);
    EXPECT_STREQ(none.Name(), "");

    XmlDocument empty;
    // Any nonzero code would do here. It makes the reset visible, and the constructor has to
    // perform it even though this document has no root to stand on.
    empty.pathErrorCode = 7;
    XmlNodeRef onEmpty(&empty);
    EXPECT_EQ(onEmpty.document, &empty);
    EXPECT_EQ(onEmpty.element, nullptr);
    EXPECT_EQ(empty.pathErrorCode, 0);

    XmlDocument document;
    LOAD(document, Sample);
    document.pathErrorCode = 3;
    XmlNodeRef ref(&document);
    EXPECT_EQ(ref.element, document.root);
    EXPECT_STREQ(ref.Name(), "r");
    EXPECT_TRUE(ref.HasChildren());
    EXPECT_EQ(document.pathErrorCode, 0);

    // The cast selects the constructor taking a document pointer. A null document must leave
    // element null instead of being read for its root.
    XmlNodeRef nullDocument(static_cast<XmlDocument*>(nullptr));
    EXPECT_EQ(nullDocument.element, nullptr);
}

TEST(CursorTest, AttachPlaceAndCopyPosition) {
    XmlDocument empty;
    XmlDocument document;
    LOAD(document, Sample);
    XmlCursor cursor;
    // Attach needs a document that has a root. Null and an empty document are both refused, and
    // the cursor's document stays null.
    EXPECT_FALSE(cursor.Attach(nullptr));
    EXPECT_FALSE(cursor.Attach(&empty));
    EXPECT_EQ(cursor.document, nullptr);

    ASSERT_TRUE(cursor.Attach(&document));
    EXPECT_EQ(cursor.Element(), document.root);
    ASSERT_TRUE(cursor.MoveToFirstChild());
    EXPECT_EQ(cursor.Depth(), 1);
    // A failed Attach leaves the cursor where it was.
    EXPECT_FALSE(cursor.Attach(&empty));
    EXPECT_EQ(cursor.Depth(), 1);
    EXPECT_STREQ(cursor.Name(), "a");

    // Place keeps the walk state and the attribute position.
    const char* name;
    const char* value;
    // This puts the attribute position on a's x, and the next two lines set walk values by hand
    // that differ from the defaults, so that Place can be seen to leave all three alone.
    ASSERT_TRUE(cursor.FirstAttribute(&name, &value));
    cursor.walkBase = 5;
    cursor.walkDown = 1;
    // Place jumps to a1 without passing through its ancestors. The depth was 1 on a and becomes 0
    // here, since depth is counted from the place where the cursor was put.
    cursor.Place(&document, document.root->firstChild->firstChild);
    EXPECT_STREQ(cursor.Name(), "a1");
    EXPECT_EQ(cursor.Depth(), 0);
    EXPECT_EQ(cursor.walkBase, 5);
    EXPECT_EQ(cursor.walkDown, 1);
    // The cursor now stands on a1, which has no attributes, yet the current attribute is still x
    // of a.
    ASSERT_TRUE(cursor.CurrentAttribute(&name, &value));
    EXPECT_STREQ(name, "x");

    // CopyPosition takes document, element, depth and attribute, not the walk state.
    XmlCursor other;
    // This cursor goes to b at depth 1 with a walkBase of its own, so a copied field and a kept
    // one give different results: depth turns from 1 to 0, while walkBase stays -3 rather than
    // becoming 5.
    ASSERT_TRUE(other.Attach(&document));
    ASSERT_TRUE(other.MoveToFirstChild());
    ASSERT_TRUE(other.MoveToNextSibling());
    other.walkBase = -3;
    other.CopyPosition(cursor);
    EXPECT_EQ(other.Element(), cursor.Element());
    EXPECT_EQ(other.Depth(), 0);
    EXPECT_EQ(other.attribute, cursor.attribute);
    EXPECT_EQ(other.walkBase, -3);
    EXPECT_EQ(other.walkDown, 0);
}

TEST(CursorTest, MovesCountDepthFromWhereTheCursorWasPlaced) {
    XmlDocument document;
    LOAD(document, Sample);
    XmlCursor cursor;
    cursor.Place(&document, document.root->firstChild->firstChild);  // a1, level 2
    // From a1 at depth 0 the climb gives -1 on a and -2 on the root. The third MoveToParent finds
    // no parent, and it must not count the depth down to -3.
    ASSERT_TRUE(cursor.MoveToParent());
    EXPECT_EQ(cursor.Depth(), -1);
    EXPECT_FALSE(cursor.AtStart());
    ASSERT_TRUE(cursor.MoveToParent());
    EXPECT_EQ(cursor.Depth(), -2);
    EXPECT_STREQ(cursor.Name(), "r");
    EXPECT_FALSE(cursor.MoveToParent());
    EXPECT_EQ(cursor.Depth(), -2);
    EXPECT_STREQ(cursor.Name(), "r");

    // Going down adds one to whatever the depth was, so a child of the root is at -1 here. Moves
    // between siblings leave that number alone.
    ASSERT_TRUE(cursor.MoveToFirstChild());
    EXPECT_EQ(cursor.Depth(), -1);
    ASSERT_TRUE(cursor.MoveToNextSibling());
    EXPECT_STREQ(cursor.Name(), "b");
    EXPECT_EQ(cursor.Depth(), -1);
    EXPECT_STREQ(cursor.Text(), "text");
    // The text of b is no child element, so the move fails. It must also leave the cursor on b,
    // because the next step expects c to follow.
    EXPECT_FALSE(cursor.MoveToFirstChild());
    ASSERT_TRUE(cursor.MoveToNextSibling());
    EXPECT_STREQ(cursor.Name(), "c");
    EXPECT_FALSE(cursor.MoveToNextSibling());
    EXPECT_STREQ(cursor.Name(), "c");

    // From the third of three siblings to the first, depth unchanged.
    ASSERT_TRUE(cursor.MoveToFirstSibling());
    EXPECT_STREQ(cursor.Name(), "a");
    EXPECT_EQ(cursor.Depth(), -1);

    // MoveToRoot resets the depth in every case.
    ASSERT_TRUE(cursor.MoveToRoot());
    EXPECT_EQ(cursor.Depth(), 0);
    EXPECT_EQ(cursor.Element(), document.root);
    // The root has no parent: first sibling stays, and says true.
    ASSERT_TRUE(cursor.MoveToFirstSibling());
    EXPECT_EQ(cursor.Element(), document.root);

    // The depth is set by hand to a value that MoveToRoot has to clear even when it returns false,
    // first without a document and then with a document that has no root.
    XmlCursor lost;
    lost.depth = 9;
    EXPECT_FALSE(lost.MoveToRoot());
    EXPECT_EQ(lost.Depth(), 0);
    XmlDocument empty;
    lost.Place(&empty, nullptr);
    lost.depth = 4;
    EXPECT_FALSE(lost.MoveToRoot());
    EXPECT_EQ(lost.Depth(), 0);
}

TEST(CursorTest, AttributeIterationRunsInOrderAndSurvivesMoves) {
    XmlDocument document;
    LOAD(document, Sample);
    XmlCursor cursor = RootCursor(document);
    const char* name = nullptr;
    const char* value = nullptr;
    // The root has none: false, and the iteration position is cleared.
    cursor.attribute = document.root->firstChild->attributes;
    EXPECT_FALSE(cursor.FirstAttribute(&name, &value));
    EXPECT_EQ(cursor.attribute, nullptr);
    EXPECT_EQ(name, nullptr);

    ASSERT_TRUE(cursor.MoveToFirstChild());
    std::string seen;
    // FirstAttribute yields x, the NextAttribute calls yield y and z, and the fourth answer is
    // false. The string therefore checks the order as well as the count.
    for (bool more = cursor.FirstAttribute(&name, &value); more; more = cursor.NextAttribute(&name, &value)) {
        seen += std::string(name) + "=" + value + ";";
    }
    EXPECT_EQ(seen, "x=1;y=2;z=3;");
    // Running off the end clears the position, so further calls keep returning false and do not
    // start over at x.
    EXPECT_FALSE(cursor.NextAttribute(&name, &value));
    EXPECT_FALSE(cursor.NextAttribute(&name, &value));
    EXPECT_FALSE(cursor.CurrentAttribute(&name, &value));

    // Started on a, continued after moving to b: still a's attributes.
    ASSERT_TRUE(cursor.FirstAttribute(&name, &value));
    ASSERT_TRUE(cursor.MoveToNextSibling());
    ASSERT_TRUE(cursor.NextAttribute(&name, &value));
    EXPECT_STREQ(name, "y");
    EXPECT_STREQ(value, "2");
    // CurrentAttribute reads the position without advancing it, so y comes back a second time.
    ASSERT_TRUE(cursor.CurrentAttribute(&name, &value));
    EXPECT_STREQ(name, "y");
}

TEST(CursorTest, IsSameElementComparesPositionsNotPaths) {
    XmlDocument document;
    LOAD(document, Sample);
    XmlCursor first = RootCursor(document);
    ASSERT_TRUE(first.MoveToFirstChild());
    ASSERT_TRUE(first.MoveToNextSibling());  // b by the sibling chain
    XmlCursor second = RootCursor(document);
    // The path holds child indexes counted from zero: "0.0" is the first child of the root's first
    // child.
    ASSERT_TRUE(Descend(second, "0.0"));     // a1
    ASSERT_TRUE(second.MoveToParent());
    ASSERT_TRUE(second.MoveToNextSibling());  // b, by another way and at another depth
    EXPECT_TRUE(first.IsSameElement(second));
    // A copied cursor moves on its own. Moving the copy to c leaves first on b, which is why the
    // two then differ.
    XmlCursor copy = first;
    ASSERT_TRUE(copy.MoveToNextSibling());
    EXPECT_FALSE(first.IsSameElement(copy));
    // Two cursors without an element count as standing on the same one, but a cursor with an
    // element never matches one without.
    EXPECT_TRUE(XmlCursor().IsSameElement(XmlCursor()));
    EXPECT_FALSE(first.IsSameElement(XmlCursor()));
}

TEST(CursorTest, UserDataIsTheAreaAfterTheSixFields) {
    // The argument is the number of user bytes kept with an element, and the test fills all eight
    // of them.
    XmlDocument document(8);
    ASSERT_NE(document.NewDocument("r"), nullptr);
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(cursor.InsertNewElement("a", InsertPosition::LastChild));
    char* area = static_cast<char*>(cursor.UserData());
    ASSERT_EQ(area, reinterpret_cast<char*>(cursor.Element()) + sizeof(XmlElement));
    // Only the eight characters are copied, without the terminator, which would not fit. For the
    // same reason the area is compared with memcmp and not as a string.
    std::memcpy(area, "12345678", 8);
    ASSERT_TRUE(cursor.MoveToParent());
    // The pointer to a's area is used again after this insertion, so the check at the end also
    // relies on a's record staying where it is.
    ASSERT_TRUE(cursor.InsertNewElement("b", InsertPosition::LastChild));
    std::memcpy(cursor.UserData(), "abcdefgh", 8);
    EXPECT_EQ(std::memcmp(area, "12345678", 8), 0) << "user areas of neighbouring records overlap";
}

}  // namespace
