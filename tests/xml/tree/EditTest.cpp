// Editing at a cursor: insert positions, refusals, removal, texts, names and attributes.
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "tests/xml/tree/TreeSupport.h"

using namespace klxqv;

namespace {

// The element b has a sibling on both sides and two children, so each of the five positions for a
// new element n gives a different document.
const char* const Siblings = "<r><a/><b t=\"1\"><b1/><b2/></b><c/></r>";

struct InsertCase {
    InsertPosition position;
    const char* expected;
    int depth;  // of the cursor afterwards, started on b at depth 1
};

// Each case starts on b at depth 1 in a freshly loaded document. Sibling positions keep the depth
// at 1, and child positions take it to 2.
TEST(EditTest, InsertNewElementAtEachPosition) {
    static const InsertCase cases[] = {
        {InsertPosition::After, "<r><a/><b t=\"1\"><b1/><b2/></b><n/><c/></r>", 1},
        {InsertPosition::FirstSibling, "<r><n/><a/><b t=\"1\"><b1/><b2/></b><c/></r>", 1},
        {InsertPosition::LastSibling, "<r><a/><b t=\"1\"><b1/><b2/></b><c/><n/></r>", 1},
        {InsertPosition::FirstChild, "<r><a/><b t=\"1\"><n/><b1/><b2/></b><c/></r>", 2},
        {InsertPosition::LastChild, "<r><a/><b t=\"1\"><b1/><b2/><n/></b><c/></r>", 2},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.expected);
        XmlDocument document;
        LOAD(document, Siblings);
        XmlCursor cursor = RootCursor(document);
        ASSERT_TRUE(Descend(cursor, "1"));
        XmlElement* b = cursor.Element();
        ASSERT_TRUE(cursor.InsertNewElement("n", c.position));
        // A successful insertion moves the cursor onto the new element, so a second insertion
        // would be placed relative to n and no longer to b.
        EXPECT_STREQ(cursor.Name(), "n");
        EXPECT_EQ(cursor.Depth(), c.depth);
        // The depth tells which parent to expect: at 2 the new element is a child of b, at 1 it
        // hangs beside b under the root.
        EXPECT_EQ(cursor.Element()->parent, c.depth == 2 ? b : document.root);
        EXPECT_EQ(Dump(document), c.expected);
        // The dump shows nesting and order only. The links, where the strings are kept and the
        // count of records need checks of their own.
        EXPECT_TRUE(LinksConsistent(document.root));
        EXPECT_TRUE(AllStringsInPool(document, cursor.Element()));
        EXPECT_TRUE(RecordsAccounted(document));
    }
}

// The root at depth 0 takes children only; a leaf's LastChild becomes its only child.
TEST(EditTest, ChildrenOfTheRootAndOfALeaf) {
    XmlDocument document;
    ASSERT_NE(document.NewDocument("r"), nullptr);
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(cursor.InsertNewElement("a", InsertPosition::LastChild));
    EXPECT_EQ(cursor.Depth(), 1);
    ASSERT_TRUE(cursor.InsertNewElement("a1", InsertPosition::LastChild));
    EXPECT_EQ(cursor.Depth(), 2);
    // The cursor is on a1 at depth 2, so After adds a2 beside it under a.
    ASSERT_TRUE(cursor.InsertNewElement("a2", InsertPosition::After));
    // Without going back up, z would become a child of a2, where the cursor was left.
    ASSERT_TRUE(cursor.MoveToRoot());
    ASSERT_TRUE(cursor.InsertNewElement("z", InsertPosition::FirstChild));
    EXPECT_EQ(cursor.Depth(), 1);
    EXPECT_EQ(Dump(document), "<r><z/><a><a1/><a2/></a></r>");
    EXPECT_TRUE(LinksConsistent(document.root));
}

// Editing never puts children beside text: inserting b drops the words, and SetText then refuses a
// because it has a child. A loaded document may still hold both, as the one for RemoveChildren
// further down does.
TEST(EditTest, InsertingAChildClearsTheParentsText) {
    XmlDocument document;
    LOAD(document, "<r><a>words</a></r>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(cursor.MoveToFirstChild());
    ASSERT_TRUE(cursor.InsertNewElement("b", InsertPosition::FirstChild));
    EXPECT_EQ(Dump(document), "<r><a><b/></a></r>");
    // And SetText refuses an element with children.
    ASSERT_TRUE(cursor.MoveToParent());
    EXPECT_STREQ(cursor.SetText("again"), "");
    EXPECT_EQ(cursor.Text(), nullptr);
}

// One refusal and how the cursor gets there. The rows cover siblings of the root, siblings of an
// element the cursor was placed on, siblings of the root reached at a negative depth, and position
// values outside the enumeration.
struct RefusalCase {
    const char* what;
    const char* path;  // from the root; "" stays on the root
    bool placeThere;   // Place the cursor there (depth 0) instead of moving to it
    int climb;         // MoveToParent this many times afterwards
    InsertPosition position;
};

TEST(EditTest, RefusedInsertionsChangeNothing) {
    static const RefusalCase cases[] = {
        {"after the root", "", false, 0, InsertPosition::After},
        {"first sibling of the root", "", false, 0, InsertPosition::FirstSibling},
        {"last sibling of the root", "", false, 0, InsertPosition::LastSibling},
        {"after a placed element", "1", true, 0, InsertPosition::After},
        {"first sibling of a placed element", "1", true, 0, InsertPosition::FirstSibling},
        {"last sibling of a placed element", "1.0", true, 0, InsertPosition::LastSibling},
        {"after the root reached from below", "1", true, 1, InsertPosition::After},
        {"first sibling of the root reached from below", "1.0", true, 2, InsertPosition::FirstSibling},
        {"last sibling of the root reached from below", "1", true, 1, InsertPosition::LastSibling},
        {"position 5", "1", false, 0, static_cast<InsertPosition>(5)},
        {"position 0xFFFFFFFF", "1", false, 0, static_cast<InsertPosition>(0xFFFFFFFFu)},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDocument document;
        LOAD(document, Siblings);
        XmlCursor cursor = RootCursor(document);
        // An empty path leaves the cursor on the root at depth 0.
        ASSERT_TRUE(Descend(cursor, c.path));
        // Placing keeps the element but sets the depth back to 0. The cursor then treats it as its
        // top, so nothing may be inserted beside it although it does have a parent.
        if (c.placeThere) cursor.Place(&document, cursor.Element());
        // With path "1.0" and two climbs the cursor goes from b1 at depth 0 over b at -1 to the
        // root at -2. The depth is not 0 there, so a check for 0 alone would let a second root in.
        for (int i = 0; i < c.climb; ++i) ASSERT_TRUE(cursor.MoveToParent());
        // The state is saved after all positioning, since it is the refused calls that must not
        // move the cursor.
        XmlCursor before = cursor;
        uint64_t strings = StringBytesUsed(document);
        InsertPosition position = c.position;
        // CanInsert has to give the same answer as the three inserting methods, which are tried
        // one after another on the same unchanged cursor.
        EXPECT_FALSE(cursor.CanInsert(position));
        EXPECT_FALSE(cursor.InsertNewElement("n", position));
        XmlCursor source = RootCursor(document);
        EXPECT_FALSE(cursor.InsertCopy(source, position));
        // When InsertElement refuses, the record still belongs to the caller. It is freed here, as
        // otherwise the record count at the end would find one that is neither in the tree nor on
        // a free list.
        XmlElement* loose = document.AllocElement();
        ASSERT_NE(loose, nullptr);
        loose->name = "loose";
        EXPECT_FALSE(cursor.InsertElement(loose, position));
        document.FreeElement(loose);
        EXPECT_EQ(Dump(document), Siblings);
        EXPECT_EQ(cursor.Element(), before.Element());
        EXPECT_EQ(cursor.Depth(), before.Depth());
        // A name copied into the pool before the position was checked would not show in the dump,
        // but it would raise this number.
        EXPECT_EQ(StringBytesUsed(document), strings) << "a refused insertion took string space";
        EXPECT_TRUE(RecordsAccounted(document)) << "a refused insertion left records over";
    }
}

TEST(EditTest, InsertRefusesMissingPieces) {
    XmlDocument document;
    LOAD(document, Siblings);
    XmlCursor cursor = RootCursor(document);
    // The root would accept a last child, so these three refusals come from the missing element,
    // the missing name and the empty name.
    EXPECT_FALSE(cursor.InsertElement(nullptr, InsertPosition::LastChild));
    EXPECT_FALSE(cursor.InsertNewElement(nullptr, InsertPosition::LastChild));
    EXPECT_FALSE(cursor.InsertNewElement("", InsertPosition::LastChild));
    // This cursor has no document at all, while noElement below has one but stands nowhere.
    // InsertCopy must refuse both kinds as its source too.
    XmlCursor unplaced;
    EXPECT_FALSE(unplaced.InsertNewElement("n", InsertPosition::LastChild));
    EXPECT_FALSE(unplaced.InsertCopy(cursor, InsertPosition::LastChild));
    EXPECT_FALSE(cursor.InsertCopy(unplaced, InsertPosition::LastChild));
    XmlCursor noElement;
    noElement.Place(&document, nullptr);
    EXPECT_FALSE(noElement.InsertNewElement("n", InsertPosition::LastChild));
    EXPECT_FALSE(cursor.InsertCopy(noElement, InsertPosition::LastChild));
    EXPECT_EQ(Dump(document), Siblings);
    EXPECT_TRUE(RecordsAccounted(document));
}

TEST(EditTest, RemoveElementLeavesTheCursorOnTheDetachedRecord) {
    XmlDocument document;
    LOAD(document, "<r><a/><b x=\"1\" y=\"2\">t<b1 z=\"3\"><b11/></b1></b><c/></r>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(Descend(cursor, "1"));
    XmlElement* b = cursor.Element();
    // The free lists are counted before the removal, so the checks below see only what it gave
    // back.
    uint64_t freeAttributes = FreeAttributeCount(document);
    uint64_t freeElements = FreeElementCount(document);
    cursor.RemoveElement();
    EXPECT_EQ(Dump(document), "<r><a/><c/></r>");
    // The record of b is not freed while the cursor stands on it. It keeps its name but loses its
    // text, attributes and children.
    EXPECT_EQ(cursor.Element(), b);
    EXPECT_EQ(cursor.Depth(), 1);
    EXPECT_STREQ(cursor.Name(), "b");
    EXPECT_EQ(cursor.Text(), nullptr);
    EXPECT_FALSE(cursor.HasChildren());
    EXPECT_EQ(b->attributes, nullptr);
    // Everything but the detached record itself is back on the free lists.
    EXPECT_TRUE(RecordsAccounted(document, 1));
    // The three attributes are x and y of b and z of b1. The two elements are b1 and b11, while b
    // itself is the one detached record allowed for above.
    EXPECT_EQ(FreeAttributeCount(document), freeAttributes + 3);
    EXPECT_EQ(FreeElementCount(document), freeElements + 2);
    // The detached record still knows its parent and its next sibling, though neither leads back
    // to it. That lets a loop remove an element and go on to the one after it.
    XmlCursor parent = cursor;
    ASSERT_TRUE(parent.MoveToParent());
    EXPECT_EQ(parent.Element(), document.root);
    ASSERT_TRUE(cursor.MoveToNextSibling());
    EXPECT_STREQ(cursor.Name(), "c");

    // The last child: nothing follows.
    cursor.RemoveElement();
    EXPECT_FALSE(cursor.MoveToNextSibling());
    EXPECT_EQ(Dump(document), "<r><a/></r>");
    // Now c is detached as well, but its parent link still leads to the root, whose first child is
    // a.
    ASSERT_TRUE(cursor.MoveToFirstSibling());
    EXPECT_STREQ(cursor.Name(), "a");
}

// RemoveElement returns nothing, so a refusal shows only in the document staying the same. Each
// call below meets a different reason to refuse.
TEST(EditTest, RemoveElementRefusesTheStartAndTheRoot) {
    XmlDocument document;
    LOAD(document, Siblings);
    XmlCursor cursor = RootCursor(document);
    cursor.RemoveElement();  // the root at depth 0
    ASSERT_TRUE(Descend(cursor, "1"));
    // The cursor got to b at depth 1, where removal would be allowed. Placing it on the same
    // element makes the depth 0, and b becomes the start that must stay.
    cursor.Place(&document, cursor.Element());
    cursor.RemoveElement();  // placed: depth 0
    // The climb reaches the root at depth -1, and the second move fails to confirm that it is the
    // root. A test for depth 0 alone would not protect it.
    ASSERT_TRUE(cursor.MoveToParent());
    ASSERT_TRUE(cursor.MoveToParent() == false);
    cursor.RemoveElement();  // the root at depth -1
    XmlCursor().RemoveElement();
    EXPECT_EQ(Dump(document), Siblings);
    EXPECT_TRUE(RecordsAccounted(document));
}

// The loaded element holds text and children together. Only the children go, with their whole
// subtrees and attributes, and the records must all be accounted for.
TEST(EditTest, RemoveChildrenKeepsTextAndAttributes) {
    XmlDocument document;
    LOAD(document, "<r><a k=\"v\">t<b q=\"1\"><c/></b><d/></a></r>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(cursor.MoveToFirstChild());
    cursor.RemoveChildren();
    EXPECT_EQ(Dump(document), "<r><a k=\"v\">t</a></r>");
    EXPECT_TRUE(RecordsAccounted(document));
    // With no children left the call does nothing, and neither does it on a cursor without an
    // element.
    cursor.RemoveChildren();
    XmlCursor().RemoveChildren();
    EXPECT_EQ(Dump(document), "<r><a k=\"v\">t</a></r>");
}

TEST(EditTest, AttributeLookups) {
    XmlDocument document;
    LOAD(document, "<r lang=\"en\" mode=\"far\"><p mode=\"near\" dup=\"1\" dup=\"2\"><e/></p></r>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(Descend(cursor, "0.0"));
    // GetAttribute looks at the element alone: e has no mode, although its parent and the root
    // both do.
    EXPECT_EQ(cursor.GetAttribute("mode"), nullptr);
    EXPECT_STREQ(cursor.FindInheritedAttribute("lang"), "en");   // from the grandparent
    EXPECT_STREQ(cursor.FindInheritedAttribute("mode"), "near");  // the nearer one wins
    EXPECT_EQ(cursor.FindInheritedAttribute("none"), nullptr);
    EXPECT_EQ(cursor.FindInheritedAttribute(nullptr), nullptr);
    ASSERT_TRUE(cursor.MoveToParent());
    // Of two attributes with the same name the first one answers.
    EXPECT_STREQ(cursor.GetAttribute("dup"), "1");
    // Names are compared with regard to case, so "Mode" does not find mode.
    EXPECT_EQ(cursor.GetAttribute("Mode"), nullptr);
    EXPECT_EQ(cursor.GetAttribute(nullptr), nullptr);
    EXPECT_EQ(XmlCursor().GetAttribute("mode"), nullptr);
    EXPECT_EQ(XmlCursor().FindInheritedAttribute("mode"), nullptr);
    // Parent links, not the depth, bound the search: placed on e, it still reaches the root.
    cursor.Place(&document, document.root->firstChild->firstChild);
    EXPECT_STREQ(cursor.FindInheritedAttribute("lang"), "en");
}

TEST(EditTest, SetName) {
    XmlDocument document;
    LOAD(document, "<r><a/></r>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(cursor.MoveToFirstChild());
    // The stored pointer is kept to tell a name left in place from an equal one written anew.
    const char* current = cursor.Name();
    // Null comes back as null and an empty name as XmlEmptyString. Neither is stored, so the
    // element keeps the name a.
    EXPECT_EQ(cursor.SetName(nullptr), nullptr);
    EXPECT_EQ(cursor.SetName(""), XmlEmptyString);
    EXPECT_STREQ(cursor.Name(), "a");
    uint64_t strings = StringBytesUsed(document);
    EXPECT_EQ(cursor.SetName("a"), current) << "an equal name is kept";
    EXPECT_EQ(StringBytesUsed(document), strings);
    // A local array has an address of its own, so the checks can tell a copy in the pool from the
    // caller's pointer.
    char name[] = "renamed";
    const char* stored = cursor.SetName(name);
    EXPECT_STREQ(stored, "renamed");
    EXPECT_NE(stored, name);
    EXPECT_TRUE(InStringPool(document, stored));
    EXPECT_EQ(cursor.Name(), stored);
    const char* loose = "x";
    // Without an element the argument itself is returned. A result that is not null therefore does
    // not prove that a name was set.
    EXPECT_EQ(XmlCursor().SetName(loose), loose);
}

TEST(EditTest, SetTextAndClearText) {
    XmlDocument document;
    LOAD(document, "<r><a>old</a><b><c/></b></r>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(cursor.MoveToFirstChild());
    const char* old = cursor.Text();
    // An equal text keeps the stored pointer, as an equal name does.
    EXPECT_EQ(cursor.SetText("old"), old);
    char text[] = "new";
    const char* stored = cursor.SetText(text);
    EXPECT_STREQ(stored, "new");
    EXPECT_NE(stored, text);
    EXPECT_TRUE(InStringPool(document, stored));
    // An empty text is not stored: the call returns XmlEmptyString, but Text() is null afterwards.
    // A null argument clears in the same way.
    EXPECT_EQ(cursor.SetText(""), XmlEmptyString);
    EXPECT_EQ(cursor.Text(), nullptr);
    // A text has to be present again, or the call with null would have nothing to clear.
    EXPECT_NE(cursor.SetText("again"), nullptr);
    EXPECT_EQ(cursor.SetText(nullptr), XmlEmptyString);
    EXPECT_EQ(cursor.Text(), nullptr);
    cursor.SetText("again");
    cursor.ClearText();
    EXPECT_EQ(cursor.Text(), nullptr);
    ASSERT_TRUE(cursor.MoveToNextSibling());
    // The element b has a child, so the text is refused. The result is the same XmlEmptyString as
    // after clearing, so callers cannot tell the two apart by it.
    EXPECT_EQ(cursor.SetText("refused"), XmlEmptyString);
    EXPECT_EQ(XmlCursor().SetText("x"), XmlEmptyString);
    XmlCursor().ClearText();
    EXPECT_EQ(Dump(document), "<r><a/><b><c/></b></r>");
}

TEST(EditTest, StoreAttributeSetsAddsAndRemoves) {
    XmlDocument document;
    // The name k occurs twice, which shows that changing and removing act on the first one and
    // leave the value 3 alone.
    LOAD(document, "<r><a k=\"1\" m=\"2\" k=\"3\"/></r>");
    XmlCursor cursor = RootCursor(document);
    ASSERT_TRUE(cursor.MoveToFirstChild());

    // Shared pointers without copyStrings.
    const char* shared = "shared";
    // With copyStrings false the element keeps the caller's own pointer, so that string must
    // outlive its use in the document. A string literal does.
    EXPECT_EQ(cursor.StoreAttribute("m", shared, false), shared);
    EXPECT_EQ(cursor.GetAttribute("m"), shared);
    const char* name = "n";
    EXPECT_EQ(cursor.StoreAttribute(name, shared, false), shared);
    // The list was k, m, k, so the new attribute is appended as the fourth entry. Its name is
    // shared just like its value.
    EXPECT_EQ(cursor.Element()->attributes->next->next->next->name, name);

    // Copies with copyStrings; an equal value takes no pool space.
    uint64_t strings = StringBytesUsed(document);
    // The old pointer coming back, together with the unchanged pool size, shows that an equal
    // value is not written again.
    const char* present = cursor.GetAttribute("k");
    EXPECT_EQ(cursor.SetAttribute("k", "1"), present);
    EXPECT_EQ(StringBytesUsed(document), strings);
    const char* changed = cursor.SetAttribute("k", "9");
    EXPECT_STREQ(changed, "9");
    EXPECT_TRUE(InStringPool(document, changed));
    const char* added = cursor.SetAttribute("z", "26");
    EXPECT_TRUE(InStringPool(document, added));
    EXPECT_EQ(Dump(document), "<r><a k=\"9\" m=\"shared\" k=\"3\" n=\"shared\" z=\"26\"/></r>");

    // A null value removes the first of that name, and says "" even when there is none.
    EXPECT_EQ(cursor.StoreAttribute("k", nullptr, true), XmlEmptyString);
    EXPECT_EQ(Dump(document), "<r><a m=\"shared\" k=\"3\" n=\"shared\" z=\"26\"/></r>");
    EXPECT_EQ(cursor.SetAttribute("absent", nullptr), XmlEmptyString);
    // RemoveAttribute takes an absent name or a null one without complaint, and only z disappears.
    cursor.RemoveAttribute("z");
    cursor.RemoveAttribute("absent");
    cursor.RemoveAttribute(nullptr);
    EXPECT_EQ(Dump(document), "<r><a m=\"shared\" k=\"3\" n=\"shared\"/></r>");
    EXPECT_TRUE(RecordsAccounted(document));

    // Null means that nothing could be stored, for want of an element or a name, while
    // XmlEmptyString above is the answer to a removal.
    EXPECT_EQ(XmlCursor().SetAttribute("k", "v"), nullptr);
    EXPECT_EQ(XmlCursor().StoreAttribute("k", "v", false), nullptr);
    EXPECT_EQ(cursor.StoreAttribute(nullptr, "v", true), nullptr);
}

TEST(EditTest, CopyAttributeWithinAndAcrossDocuments) {
    XmlDocument document;
    LOAD(document, "<r><a k=\"1\" q=\"x\"/><b k=\"2\" q=\"y\"/></r>");
    XmlDocument other;
    LOAD(other, "<o><s k=\"7\"/></o>");
    XmlCursor a = RootCursor(document);
    ASSERT_TRUE(a.MoveToFirstChild());
    XmlCursor b = a;
    ASSERT_TRUE(b.MoveToNextSibling());
    XmlCursor s = RootCursor(other);
    ASSERT_TRUE(s.MoveToFirstChild());

    // Within one document both strings are shared.
    const char* shared = b.CopyAttribute(a, "k");
    // Equal pointers show that a and b now use one string, which is possible because one pool
    // holds it for both.
    EXPECT_EQ(shared, a.GetAttribute("k"));
    // ... and a name the source lacks changes nothing.
    EXPECT_EQ(b.CopyAttribute(a, "none"), nullptr);
    EXPECT_STREQ(b.GetAttribute("q"), "y");

    // Across documents the value is copied into this document's pool ...
    const char* copied = b.CopyAttribute(s, "k");
    // The value 7 belongs to the other document, so b needs its own copy to stay valid when that
    // document goes.
    EXPECT_STREQ(copied, "7");
    EXPECT_TRUE(InStringPool(document, copied));
    // ... and a name the source lacks is removed here.
    EXPECT_EQ(b.CopyAttribute(s, "q"), XmlEmptyString);
    EXPECT_EQ(b.GetAttribute("q"), nullptr);
    // A source in the other document without an element has no attributes, so it counts as lacking
    // k. The copy therefore removes k from a, which leaves only q in the dump below.
    XmlCursor unplaced;
    unplaced.Place(&other, nullptr);
    EXPECT_EQ(a.CopyAttribute(unplaced, "k"), XmlEmptyString);
    EXPECT_EQ(Dump(document), "<r><a q=\"x\"/><b k=\"7\"/></r>");
    EXPECT_EQ(XmlCursor().CopyAttribute(a, "k"), nullptr);
    // Clearing the source document proves the copy independent: b must still read 7.
    other.Clear();
    EXPECT_STREQ(b.GetAttribute("k"), "7");
}

TEST(EditTest, CopyText) {
    XmlDocument document;
    LOAD(document, "<r><a>one</a><b>two</b><c/><d><e/></d></r>");
    XmlCursor a = RootCursor(document);
    ASSERT_TRUE(a.MoveToFirstChild());
    XmlCursor b = a, c = a, d = a;
    ASSERT_TRUE(b.MoveToNextSibling());
    c = b;
    ASSERT_TRUE(c.MoveToNextSibling());
    d = c;
    ASSERT_TRUE(d.MoveToNextSibling());

    // Copying a text onto itself keeps the stored pointer.
    EXPECT_EQ(a.CopyText(a), a.Text());
    const char* copied = b.CopyText(a);
    EXPECT_STREQ(copied, "one");
    // This differs from CopyAttribute, which shares its strings within one document.
    EXPECT_NE(copied, a.Text()) << "the text is copied even within one document";
    EXPECT_EQ(d.CopyText(a), XmlEmptyString) << "an element with children refuses";
    // The element c has no text, so a loses its own and Text() turns null, not empty.
    EXPECT_EQ(a.CopyText(c), XmlEmptyString) << "an empty source clears";
    EXPECT_EQ(a.Text(), nullptr);
    // Null is the answer when either side has no element. XmlEmptyString stands for a refusal or a
    // cleared text.
    EXPECT_EQ(XmlCursor().CopyText(a), nullptr);
    EXPECT_EQ(a.CopyText(XmlCursor()), nullptr);
    EXPECT_EQ(Dump(document), "<r><a/><b>one</b><c/><d><e/></d></r>");
}

// ---- Refused allocations ----

// A name longer than a fresh block holds, so that the operation needs a block of its own.
const std::string LongName(300, 'n');

TEST(EditTest, RefusedAllocationsLeaveTheTreeAsItWas) {
    struct Operation {
        const char* what;
        // Runs the operation and turns its result into success or failure. The lambdas capture
        // nothing, as a plain function pointer requires, and reach LongName because it is not a
        // local variable.
        bool (*run)(XmlCursor& cursor);
        const char* expected;
    };
    static const Operation operations[] = {
        {"InsertNewElement", [](XmlCursor& c) { return c.InsertNewElement(LongName.c_str(), InsertPosition::LastChild); },
         nullptr},
        {"SetName", [](XmlCursor& c) { return c.SetName(LongName.c_str()) != nullptr; }, nullptr},
        {"SetText", [](XmlCursor& c) { return c.SetText(LongName.c_str()) != nullptr; }, nullptr},
        {"SetAttribute new", [](XmlCursor& c) { return c.SetAttribute("new", LongName.c_str()) != nullptr; },
         nullptr},
        {"SetAttribute long name", [](XmlCursor& c) { return c.SetAttribute(LongName.c_str(), "v") != nullptr; },
         nullptr},
        {"SetAttribute changed", [](XmlCursor& c) { return c.SetAttribute("k", LongName.c_str()) != nullptr; },
         nullptr},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.what);
        // The counter lives outside the body, which builds everything anew on each run, so it adds
        // up over all runs.
        uint32_t hits = 0;
        ReplayAllocationFailures([&] {
            XmlDocument document;
            // A refusal may already hit the preparation. That is no failure of the operation under
            // test, so the run ends quietly instead of asserting.
            if (document.NewDocument("r") == nullptr) return;
            XmlCursor cursor = RootCursor(document);
            if (!cursor.InsertNewElement("a", InsertPosition::LastChild) || cursor.SetAttribute("k", "v") == nullptr) return;
            // The preparation may succeed in spite of a refusal. Without this check such a refusal
            // would be blamed on the operation, which would then be expected to fail.
            if (Platform::RefusedCount() != 0) return;  // refused while setting up
            std::string before = Dump(document);
            bool ok = operation.run(cursor);
            if (Platform::RefusedCount() != 0) {
                // A refused allocation must be reported, and work done before it must be undone:
                // the same dump, and no record taken that the tree does not hold.
                ++hits;
                EXPECT_FALSE(ok);
                EXPECT_EQ(Dump(document), before);
                EXPECT_TRUE(RecordsAccounted(document));
            } else {
                // When nothing was refused, the operation must succeed and change the dump. This
                // shows that an unchanged dump in the other branch means something.
                EXPECT_TRUE(ok);
                EXPECT_NE(Dump(document), before);
            }
        });
        // Should the long name ever fit into space already at hand, no run would reach the refusal
        // checks and the test would pass without testing them. This makes it fail instead.
        EXPECT_GT(hits, 0u) << "no allocation of the operation was refused";
    }
}

}  // namespace
