// Selection: expressions run on small documents, the caller's cursor afterwards, the entry
// operations and their error codes and messages. The expected results follow this library's
// own evaluation rules, which differ from XPath 1.0 in several places.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "tests/xml/xpath/PathSupport.h"
#include "xml/xpath/XPathQuery.h"

using namespace klxqv;

namespace {

// r
// ├── a id=1: b "x", b "y", c
// ├── a id=2: b "z", a: b "w"
// ├── d k=v m=n: a
// └── e
const char Fixture[] = "<r><a id=\"1\"><b>x</b><b>y</b><c/></a><a id=\"2\"><b>z</b><a><b>w</b></a></a>"
                       "<d k=\"v\" m=\"n\"><a/></d><e/></r>";

#define R "/r[1]"
#define A1 "/r[1]/a[1]"
#define A1B1 "/r[1]/a[1]/b[1]"
#define A1B2 "/r[1]/a[1]/b[2]"
#define A1C "/r[1]/a[1]/c[1]"
#define A2 "/r[1]/a[2]"
#define A2B "/r[1]/a[2]/b[1]"
#define A2A "/r[1]/a[2]/a[1]"
#define A2AB "/r[1]/a[2]/a[1]/b[1]"
#define D "/r[1]/d[1]"
#define DA "/r[1]/d[1]/a[1]"
#define E "/r[1]/e[1]"

struct SelectCase {
    const char* start;       // location of the element the query starts on; "" the root
    const char* expression;
    const char* selected;    // locations in list order, space-separated
};

void PrintTo(const SelectCase& c, std::ostream* out) { *out << "from '" << c.start << "' '" << c.expression << "'"; }

const SelectCase SelectCases[] = {
    // A relative path starts at the children; "/" at the root's children, not the root.
    {"", "a", A1 " " A2},
    {"", "/a", A1 " " A2},
    {A2A, "/a", A1 " " A2},
    {"", "/r", ""},
    {"", "//r", R},
    {"", "//a", A1 " " A2 " " A2A " " DA},
    // "//*": the children of every element of the walk, each element's children together.
    {"", "//*", A1 " " A2 " " D " " E " " A1B1 " " A1B2 " " A1C " " A2B " " A2A " " A2AB " " DA},
    {"", "a/b", A1B1 " " A1B2 " " A2B},
    {"", "//a/b", A1B1 " " A1B2 " " A2B " " A2AB},
    // A name step whose element has no matching child tests the next step at the element.
    {"", "a/a", A1 " " A2A},
    {"", "//a/a", A1 " " A2A " " DA},
    // Predicates; the steps written after one are not used.
    {"", "a[b='y']", A1},
    {"", "a[b='y']/c", A1},
    {"", "a[b]", A1 " " A2},
    {"", "a[@id='2']", A2},
    {"", "a[@id!='2']", A1},
    {"", "//a[b='w']", A2A},
    {"", "//b[='w']", A1B1 " " A1B2 " " A2B " " A2AB},
    {"", "*[@k]", D},
    {"", "a/*[b]", A1 " " A2A},
    // Attribute steps select the carrier; the next step applies to its children.
    {"", "@id", ""},
    {"", "*/@id", A1 " " A2},
    {"", "*/@id/b", A1B1 " " A1B2 " " A2B},
    {A1, "@id", A1},
    {A1, "@id/c", A1C},
    // Parent steps.
    {A1, "..", R},
    {A1, "../*", A1 " " A2 " " D " " E},
    {A1, "../r", R},
    {A1, "../a", ""},
    {"", "..", ""},
    {"", "a/..", R},
    {"", "//b/..", A1 " " A2 " " A2A},
    // A wildcard followed by a name tests the name at the children.
    {"", "*/a", A1 " " A2},
    {"", "*/b", ""},
    // Steps written as a number, and axis prefixes after the first step, select nothing.
    {"", "3", ""},
    {"", "a/descendant::b", ""},
    {"", "a/ancestor::r", ""},
    // Axes on the first step.
    {"", "descendant::b", A1B1 " " A1B2 " " A2B " " A2AB},
    {"", "descendant::a", A1 " " A2 " " A2A " " DA},
    {A2AB, "ancestor::a", A2A " " A2},
    {A2AB, "ancestor::r", R},
    {A2AB, "ancestor::*", A2AB " " A2B " " A2A " " A1 " " A2 " " D " " E},
    {A2AB, "ancestor-or-self::b", A2AB},
    {A2AB, "ancestor-or-self::a", A2A " " A2},
    {A1, "following-sibling::a", A2},
    {A1, "following-sibling::d", D},
    {A1, "following-sibling::*", A2B " " A2A " " DA},
    {E, "following-sibling::e", ""},
    {"", "following-sibling::a", ""},
    {E, "preceding-sibling::a", A1 " " A2},
    {A2, "preceding-sibling::*", A1B1 " " A1B2 " " A1C},
    {"", "preceding-sibling::r", ""},
    // A predicate written first is tested at the starting element.
    {A1, "[b]", A1},
    {A1, "[@id='1']", A1},
    {A2, "[@id='1']", ""},
    {E, "[!='v']", E},
    {E, "[@k!='q']", ""},
    {D, "[@k!='q']", D},
    {D, "[@zz!='v']", D},
    {D, "[@k!='v']", ""},
    {A1, "[@id!='1']", ""},
    {A1, "[b!='x']", ""},
    {A2, "[b!='x']", A2},
    {E, "[b!='x']", ""},
    {D, "[b!='x']", ""},
    {A2A, "[b='w']", A2A},
    // Descendant-or-self in the middle and at the end of a path.
    {"", "a//b", A1B1 " " A1B2 " " A2B " " A2AB},
    {"", "a//", ""},
    {"", "//", ""},
    {"", "ancestor::", ""},
    // A "/" inside a literal belongs to it.
    {"", "//a[b='x/y']", ""},
    {"", "//a[@id!='1/2']", A1 " " A2},
};

class Select : public ::testing::TestWithParam<SelectCase> {};

TEST_P(Select, ListsTheElementsInOrder) {
    const SelectCase& c = GetParam();
    ParsedDocument parsed(Fixture);
    XmlCursor cursor = At(parsed.document, c.start);
    NodeList* list = cursor.SelectAll(c.expression);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Locations(*list), c.selected);
    bool none = *c.selected == '\0';
    EXPECT_EQ(parsed.document.pathErrorCode, none ? PathNoMatch : PathNoError);
    EXPECT_EQ(list->Count() == 0, none);
    delete list;

    // SelectFirst gives the first of them, from a cursor on the same start.
    XmlCursor again = At(parsed.document, c.start);
    XmlCursor first = again.SelectFirst(c.expression);
    std::string expected(c.selected);
    EXPECT_EQ(Location(first.element), none ? "(none)" : expected.substr(0, expected.find(' ')));
}

INSTANTIATE_TEST_SUITE_P(Fixture, Select, ::testing::ValuesIn(SelectCases));

struct CursorCase {
    const char* start;
    bool placed;  // the start cursor placed on its element at depth 0 instead of its level
    const char* expression;
    const char* after;  // where the caller's cursor stands afterwards
    int16_t depth;
};

void PrintTo(const CursorCase& c, std::ostream* out) { *out << "from '" << c.start << "' '" << c.expression << "'"; }

const CursorCase CursorCases[] = {
    {A2A, false, "/a", R, 0},
    {A2A, false, "//b", R, 0},
    {A1, false, "b", A1, 1},
    {A1, false, "@id", A1, 1},
    {A1, false, "@id/b", A1, 1},
    {A1, false, "..", A1, 1},
    {A1, false, "../*", A1, 1},
    {A1, false, "[b]", A1, 1},
    {A1, false, "b//c", A1, 1},
    {A1, false, "descendant::b", A1C, 2},
    {E, false, "descendant::b", E, 1},
    {A2AB, false, "ancestor::a", R, 0},
    {A2AB, true, "ancestor::a", R, -3},
    {A2AB, false, "ancestor-or-self::b", R, 0},
    {A1, false, "following-sibling::a", E, 1},
    {"", false, "following-sibling::a", R, 0},
    {E, false, "preceding-sibling::a", E, 1},
    {A2, false, "preceding-sibling::a", A2, 1},
    {A1, false, "following::a", A1, 1},
    {A1, false, "a[", A1, 1},
    {A2A, false, "/", A2A, 2},
};

class CallerCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CallerCursor, EndsWhereEvaluationLeftIt) {
    const CursorCase& c = GetParam();
    ParsedDocument parsed(Fixture);
    XmlCursor cursor = At(parsed.document, c.start);
    if (c.placed) cursor.Place(&parsed.document, cursor.element);
    NodeList* list = cursor.SelectAll(c.expression);
    delete list;
    EXPECT_EQ(Location(cursor.element), c.after);
    EXPECT_EQ(cursor.depth, c.depth);
}

INSTANTIATE_TEST_SUITE_P(Fixture, CallerCursor, ::testing::ValuesIn(CursorCases));

// Queries whose list holds elements although the evaluation once answered "No match found": a
// later test replaced the success of an earlier one. Code 0, and SelectFirst gives the first
// element of SelectAll's list.
TEST(SelectEntry, CodeZeroWheneverTheListHoldsAnElement) {
    const struct {
        const char* document;
        const char* start;
        const char* expression;
        const char* selected;
    } rows[] = {
        // The wildcard's children matched, then "y" was tested at b itself and failed.
        {"<r><b><y/></b></r>", "", "//*/y", "/r[1]/b[1]/y[1]"},
        {"<r><a><b><y/></b></a></r>", "", "a//*/y", "/r[1]/a[1]/b[1]/y[1]"},
        // The second x of a moved on to "@y", which a's children decline: that false replaced
        // the first x's success at b.
        {"<r><a x=\"1\" x=\"2\"><b y=\"1\"/></a></r>", "/r[1]/a[1]", "@x/b/@y", "/r[1]/a[1]/b[1]"},
    };
    for (const auto& row : rows) {
        ParsedDocument parsed(row.document);
        XmlCursor cursor = At(parsed.document, row.start);
        NodeList* list = cursor.SelectAll(row.expression);
        ASSERT_NE(list, nullptr) << row.expression;
        EXPECT_EQ(Locations(*list), row.selected) << row.expression;
        EXPECT_EQ(parsed.document.pathErrorCode, PathNoError) << row.expression;
        delete list;
        XmlCursor again = At(parsed.document, row.start);
        XmlCursor first = again.SelectFirst(row.expression);
        EXPECT_EQ(Location(first.element), row.selected) << row.expression;
        EXPECT_EQ(parsed.document.pathErrorCode, PathNoError) << row.expression;
    }
}

TEST(SelectEntry, AWildcardsSuccessStandsForTheCallerToo) {
    // "//r//*/a": the walk below c found c's a through "*", so "//" below r succeeded, and r's
    // own children are not tried again. When the test of "a" at c itself replaced that success,
    // "//" was tried once more from r itself and listed r's a as well (which XPath does not).
    ParsedDocument parsed("<r><a/><c><a/></c></r>");
    XmlCursor cursor = At(parsed.document, "");
    NodeList* list = cursor.SelectAll("//r//*/a");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Locations(*list), "/r[1]/c[1]/a[1]");
    delete list;
}

TEST(SelectEntry, ACallersStrtokSequenceSurvivesAQuery) {
    // strtok keeps its position between calls, in the C library, for the whole process.
    ParsedDocument parsed(Fixture);
    char text[] = "one two three";
    ASSERT_STREQ(std::strtok(text, " "), "one");
    XmlCursor cursor = At(parsed.document, "");
    NodeList* list = cursor.SelectAll(" a / b [ . != 'x' ] ");
    ASSERT_EQ(list, nullptr);
    list = cursor.SelectAll(" a / b ");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 3u);
    delete list;
    EXPECT_STREQ(std::strtok(nullptr, " "), "two");
    EXPECT_EQ(cursor.SelectFirst("//b").element != nullptr, true);
    EXPECT_STREQ(std::strtok(nullptr, " "), "three");
    EXPECT_EQ(std::strtok(nullptr, " "), nullptr);
}

TEST(SelectEntry, FailedCompilationGivesNullAndTheCode) {
    const struct {
        const char* expression;
        int32_t code;
        const char* message;
    } rows[] = {
        {"a(", PathInvalidCharacter, "Invalid Character in xpath"},
        {"a[b", PathMalformed, "Malformed xpath expression"},
        {"", PathMalformed, "Malformed xpath expression"},
        {"following::a", PathUnsupported, "Unsupported xpath exression"},
        {"a[1]", PathUnsupported, "Unsupported xpath exression"},
    };
    ParsedDocument parsed(Fixture);
    for (const auto& row : rows) {
        XmlCursor cursor = At(parsed.document, "");
        EXPECT_EQ(cursor.SelectAll(row.expression), nullptr) << row.expression;
        EXPECT_EQ(parsed.document.pathErrorCode, row.code) << row.expression;
        EXPECT_STREQ(parsed.document.PathError(), row.message);
        parsed.document.pathErrorCode = 0;
        XmlCursor first = cursor.SelectFirst(row.expression);
        EXPECT_EQ(first.element, nullptr);
        EXPECT_EQ(first.document, nullptr);
        EXPECT_EQ(parsed.document.pathErrorCode, row.code) << row.expression;
    }
    // Nothing was evaluated, so no entry was taken from the document.
    EXPECT_EQ(parsed.document.freeNodeEntries, nullptr);
}

TEST(SelectEntry, NoMatchGivesAnEmptyRewoundList) {
    ParsedDocument parsed(Fixture);
    XmlCursor cursor = At(parsed.document, "");
    NodeList* list = cursor.SelectAll("zz");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0u);
    EXPECT_EQ(list->Document(), &parsed.document);
    XmlCursor entry;
    EXPECT_FALSE(list->Take(entry));
    EXPECT_EQ(parsed.document.pathErrorCode, PathNoMatch);
    EXPECT_STREQ(parsed.document.PathError(), "No match found");
    delete list;

    XmlCursor first = cursor.SelectFirst("zz");
    EXPECT_EQ(first.element, nullptr);
    EXPECT_EQ(first.depth, 0);
    EXPECT_EQ(first.attribute, nullptr);
    EXPECT_STREQ(parsed.document.PathError(), "No match found");

    // A success afterwards clears the message.
    first = cursor.SelectFirst("a");
    EXPECT_EQ(parsed.document.pathErrorCode, PathNoError);
    EXPECT_STREQ(parsed.document.PathError(), "");
}

TEST(SelectEntry, EntriesAreCopiesOfTheCursorAtSelection) {
    ParsedDocument parsed(Fixture);
    XmlCursor cursor = At(parsed.document, "");
    NodeList* list = cursor.SelectAll("//b");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 4u);
    const int16_t depths[] = {2, 2, 2, 3};
    XmlCursor entry;
    for (int16_t depth : depths) {
        ASSERT_TRUE(list->Take(entry));
        EXPECT_EQ(entry.document, &parsed.document);
        EXPECT_EQ(entry.depth, depth);
        EXPECT_STREQ(entry.Name(), "b");
    }
    EXPECT_FALSE(list->Take(entry));
    delete list;

    // An attribute step leaves the entry on the attribute that matched.
    XmlCursor first = At(parsed.document, "").SelectFirst("*/@id");
    const char* name = nullptr;
    const char* value = nullptr;
    ASSERT_TRUE(first.CurrentAttribute(&name, &value));
    EXPECT_STREQ(name, "id");
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(first.depth, 1);
}

TEST(SelectEntry, ACursorWithoutAnElementSelectsNothing) {
    XmlDocument empty;
    XmlCursor cursor;
    cursor.document = &empty;
    NodeList* list = cursor.SelectAll("//a");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0u);
    EXPECT_EQ(empty.pathErrorCode, PathNoMatch);
    delete list;
    XmlCursor none;
    EXPECT_EQ(none.SelectFirst("a").element, nullptr);
    NodeList* orphan = none.SelectAll("a");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Count(), 0u);
    delete orphan;
}

TEST(SelectEntry, TheAttributeVisitStaysOnTheElementsOwnAttributes) {
    // The predicate after "*" tests the child's attributes with the same cursor; the visit of
    // a's attributes then goes on with a's next attribute, not with the child's "x".
    ParsedDocument parsed("<r><a x=\"1\" z=\"0\"><b y=\"1\" x=\"5\"/></a></r>");
    XmlCursor cursor = At(parsed.document, "/r[1]/a[1]");
    NodeList* list = cursor.SelectAll("@x/*[@y]");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Locations(*list), "/r[1]/a[1]/b[1]");
    EXPECT_EQ(parsed.document.pathErrorCode, PathNoError);
    EXPECT_EQ(Location(cursor.element), "/r[1]/a[1]");
    delete list;
}

TEST(SelectEntry, ResultsLargerThanTheIndexThresholdKeepOrderWithoutRepeats) {
    // 100 parents of three b each: "//b/.." reaches every parent three times.
    std::string text = "<r>";
    for (int i = 0; i < 100; ++i) text += "<p><b/><b/><b/></p>";
    text += "</r>";
    ParsedDocument parsed(text.c_str());
    XmlCursor cursor = At(parsed.document, "");
    NodeList* list = cursor.SelectAll("//b/..");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 100u);
    XmlCursor entry;
    for (int i = 1; i <= 100; ++i) {
        ASSERT_TRUE(list->Take(entry));
        EXPECT_EQ(Location(entry.element), "/r[1]/p[" + std::to_string(i) + "]");
    }
    delete list;
    list = cursor.SelectAll("//b");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 300u);
    delete list;
}

TEST(SelectEntry, DeepTreesAreWalkedWithoutRecursionPerLevel) {
    // A chain far deeper than the parser accepts and than the cursor's 16-bit depth can count.
    const int levels = 100000;
    XmlDocument document;
    ASSERT_NE(document.NewDocument("n"), nullptr);
    XmlCursor cursor;
    ASSERT_TRUE(cursor.Attach(&document));
    for (int i = 1; i < levels; ++i) ASSERT_TRUE(cursor.InsertNewElement(i == levels - 1 ? "leaf" : "n", InsertPosition::FirstChild));
    XmlCursor root;
    ASSERT_TRUE(root.Attach(&document));

    NodeList* list = root.SelectAll("//leaf");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1u);
    XmlCursor entry;
    ASSERT_TRUE(list->Take(entry));
    EXPECT_EQ(entry.element, cursor.element);
    delete list;
    EXPECT_EQ(root.element, document.root);
    EXPECT_EQ(root.depth, 0);

    list = root.SelectAll("//n");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), uint32_t(levels - 1));
    delete list;

    // From the leaf up: every ancestor, the nearest first.
    XmlCursor leaf = cursor;
    list = leaf.SelectAll("ancestor::n");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), uint32_t(levels - 1));
    ASSERT_TRUE(list->Take(entry));
    EXPECT_EQ(entry.element, cursor.element->parent);
    delete list;
    EXPECT_EQ(leaf.element, document.root);
}

TEST(SelectEntry, EntriesRefusedByTheDocumentAreDroppedAndTheHitStillCounts) {
    std::string text = "<r>";
    for (int i = 0; i < 400; ++i) text += "<b/>";
    text += "</r>";
    ParsedDocument parsed(text.c_str());
    uint32_t live = Platform::LiveBlocks();
    Platform::RefuseBlockAllocation(1, true);
    XmlCursor cursor = At(parsed.document, "");
    NodeList* list = cursor.SelectAll("b");
    bool refused = Platform::RefusedCount() != 0;
    Platform::AllowBlockAllocations();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(refused);
    EXPECT_EQ(parsed.document.pathErrorCode, PathNoError);
    EXPECT_LT(list->Count(), 400u);
    // What was recorded is the start of the selection, in order.
    XmlCursor entry;
    for (uint32_t i = 1; i <= list->Count(); ++i) {
        ASSERT_TRUE(list->Take(entry));
        EXPECT_EQ(Location(entry.element), "/r[1]/b[" + std::to_string(i) + "]");
    }
    delete list;
    EXPECT_EQ(Platform::LiveBlocks(), live);
}

TEST(SelectEntry, RefusedBlocksAtEveryPointLeaveAConsistentResult) {
    // Parsing and selecting with the 1st, 2nd ... block refused: a parse failure, or a list
    // that holds what could be recorded, in order; nothing leaks.
    std::string text = "<r>";
    for (int i = 0; i < 300; ++i) text += "<a><b/></a>";
    text += "</r>";
    auto run = [&text] {
        XmlDocument document;
        if (!document.Parse(text.c_str())) {
            EXPECT_NE(Platform::RefusedCount(), 0u);
            return;
        }
        // Every record block full: the entries need blocks of their own.
        for (PoolBlock* block = document.recordPool; block; block = block->next) block->used = block->capacity;
        bool refusedBefore = Platform::RefusedCount() != 0;
        XmlCursor cursor;
        ASSERT_TRUE(cursor.Attach(&document));
        NodeList* list = cursor.SelectAll("//b");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(document.pathErrorCode, PathNoError);
        if (Platform::RefusedCount() == 0) {
            EXPECT_EQ(list->Count(), 300u);
        } else if (!refusedBefore) {
            // The refused block would have held the next entries.
            EXPECT_LT(list->Count(), 300u);
        }
        // Listed in order; an entry refused in the middle leaves a gap, not a disorder.
        XmlCursor entry;
        uint32_t previous = 0;
        while (list->Take(entry)) {
            uint32_t at = 0;
            for (XmlElement* a = document.root->firstChild; a && a != entry.element->parent; a = a->nextSibling) ++at;
            EXPECT_GT(at + 1, previous);
            previous = at + 1;
        }
        delete list;
    };
    EXPECT_GT(ReplayAllocationFailures(run), 0u);
    EXPECT_GT(ReplayAllocationFailures(run, true), 0u);
}

}  // namespace
