/*
 * Compiles XPath expressions and compares the outcome with tables of expected text and codes. The
 * XPathQuery constructor does the compiling, so the table-driven tests build a query from a row
 * and then look at its errorCode and steps, the latter turned into one line of text by Describe.
 * Later tests go below that level and call ReadToken and ScanOperand directly on a query that has
 * already compiled "a", overwriting lastToken first to see what a call changes. The last test
 * needs no query: it sets a document's error code by hand and reads back the message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xml/xpath/XPathQuery.h"

using namespace klxqv;

namespace {

// The compiled steps as text: "A<axis> K<kind>", then " P<position>" unless -1, " N:<name>",
// " @:<attributeName>", " V:<value>" when set, " abs" when absolute; steps joined by " | ".
std::string Describe(XPathQuery& query) {
    // Steps are written in array order, the order in which they were compiled. Since the text of a
    // step begins with "A", out is empty just before the first one, which is what keeps the
    // separator from leading.
    std::string out;
    for (uint32_t i = 0; i < query.steps.count; ++i) {
        const PathStep* s = &query.steps[i];
        if (!out.empty()) out += " | ";
        out += "A" + std::to_string(s->axis) + " K" + std::to_string(s->kind);
        // Zero is a real position and must be printed: ".." compiles to "A9 K38 P0", while a step
        // without a position holds -1.
        if (s->position != -1) out += " P" + std::to_string(s->position);
        if (s->name) out += std::string(" N:") + s->name;
        if (s->attributeName) out += std::string(" @:") + s->attributeName;
        // The test is for a null pointer, not for empty text, so "a[b='']" still shows " V:" with
        // nothing behind it and stays distinct from the existence test "a[b]", which has no value.
        if (s->value) out += std::string(" V:") + s->value;
        if (s->absolute) out += " abs";
    }
    return out;
}

// An expression that must compile, with the exact text Describe gives for it.
struct StepCase {
    const char* expression;
    const char* steps;
};

// A predicate becomes a step of its own on axis 12, and its kind tells the test: 36 for existence,
// 20 for "=", 32 for "!=". So "a[b!='v']" would be the name step for a, then "A12 K32 N:b V:v". An
// axis prefix likewise gives a separate step before the name, except that "child::" and "self::"
// are not recognised and stay part of the name. A number too large for the position ends at
// 2147483647, the greatest int32_t. Control characters such as \x01 are dropped like blanks.
const StepCase StepCases[] = {
    // One row per shape of compiled step.
    {"a", "A3 K25 N:a"},
    {"*", "A3 K1"},
    {"@x", "A2 K6 @:x"},
    {"..", "A9 K38 P0"},
    {"ancestor::a", "A0 K2 | A3 K25 N:a"},
    {"ancestor-or-self::a", "A1 K3 | A3 K25 N:a"},
    {"descendant::a", "A4 K14 | A3 K25 N:a"},
    {"following-sibling::a", "A7 K22 | A3 K25 N:a"},
    {"preceding-sibling::*", "A11 K40 | A3 K1"},
    {"a[b]", "A3 K25 N:a | A12 K36 N:b"},
    {"*[b]", "A3 K1 | A12 K36 N:b"},
    {"[b]", "A12 K36 N:b"},
    {"[@x]", "A12 K36 @:x"},
    {"[b='v']", "A12 K20 N:b V:v"},
    {"[b!='v']", "A12 K32 N:b V:v"},
    {"[@x='v']", "A12 K20 @:x V:v"},
    {"[@x!='v']", "A12 K32 @:x V:v"},
    {"[='v']", "A12 K20 V:v"},
    {"[!='v']", "A12 K32 V:v"},
    {"3", "A3 K0 P3"},
    {"/a", "A3 K25 N:a abs"},
    {"//a", "A5 K16 abs | A3 K25 N:a"},
    {"a//b", "A3 K25 N:a | A5 K25 | A3 K25 N:b"},
    {"a///b", "A3 K25 N:a | A5 K25 | A5 K16 | A3 K25 N:b"},
    // The kind of an inner "//" step is whatever was classified last.
    {"*//b", "A3 K1 | A5 K1 | A3 K25 N:b"},
    {"a/b/c", "A3 K25 N:a | A3 K25 N:b | A3 K25 N:c"},
    // Prefixes, trailing slashes, the rest of a piece.
    {"/descendant::a", "A4 K14 abs | A3 K25 N:a"},
    {"/[x]", "A12 K36 N:x abs"},
    {"ancestor::", "A0 K2"},
    {"//", "A5 K16 abs"},
    {"a/", "A3 K25 N:a"},
    {"a//", "A3 K25 N:a | A5 K25"},
    {"..[x]", "A9 K38 P0 | A12 K36 N:x"},
    {"../*", "A9 K38 P0 | A3 K1"},
    {"@x/b", "A2 K6 @:x | A3 K25 N:b"},
    {"child::a", "A3 K25 N:child::a"},
    {"self::a", "A3 K25 N:self::a"},
    {"a.b-c_d:e9", "A3 K25 N:a.b-c_d:e9"},
    {"_x", "A3 K25 N:_x"},
    {"99999999999", "A3 K0 P2147483647"},
    // Blanks outside quotes go; inside quotes they stay.
    {" a / b [ @x = 'p  q' ] ", "A3 K25 N:a | A3 K25 N:b | A12 K20 @:x V:p  q"},
    {"a\t[\nb\r=\x01'x'\x7f]", "A3 K25 N:a | A12 K20 N:b V:x"},
    {"a[b=\"it's  x\"]", "A3 K25 N:a | A12 K20 N:b V:it'sx"},
    {"a[b='\xc3\xa9']", "A3 K25 N:a | A12 K20 N:b V:\xc3\xa9"},
    // Only the first predicate of a piece, and nothing after a literal, is read.
    {"a[b][c]", "A3 K25 N:a | A12 K36 N:b"},
    {"a[b='v' or c]", "A3 K25 N:a | A12 K20 N:b V:v"},
    {"a[b]c", "A3 K25 N:a | A12 K36 N:b"},
    {"a[b='']", "A3 K25 N:a | A12 K20 N:b V:"},
    {"a[b=\"\"]", "A3 K25 N:a | A12 K20 N:b V:"},
    {"[='x]", "A12 K20 V:x]"},
    {"a[b='x]", "A3 K25 N:a | A12 K20 N:b V:x]"},
    // Every byte inside a literal belongs to it, a "/" too; the "]" search is not so careful:
    // the first "]" closes an existence test, wherever it stands.
    {"a[b='/']", "A3 K25 N:a | A12 K20 N:b V:/"},
    {"//mime-type[@type=\"text/plain\"]", "A5 K16 abs | A3 K25 N:mime-type | A12 K20 @:type V:text/plain"},
    {"a[b=\"x//y\"]/c", "A3 K25 N:a | A12 K20 N:b V:x//y | A3 K25 N:c"},
    {"a[b=\"it's/x\"]/c", "A3 K25 N:a | A12 K20 N:b V:it's/x | A3 K25 N:c"},
    // An unterminated literal runs to the end of the text, slashes and all.
    {"a[b='x]/c", "A3 K25 N:a | A12 K20 N:b V:x]/c"},
};

// Empty, but needed: it ties the suite to StepCase as its parameter type. The failure table has
// another row type and so needs its own class.
class CompileSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(CompileSteps, GivesTheSteps) {
    XPathQuery query(GetParam().expression);
    // Checked as well as the steps, because a failed compilation keeps the steps it had finished
    // and their text alone could still match.
    EXPECT_EQ(query.errorCode, PathNoError) << GetParam().expression;
    EXPECT_EQ(Describe(query), GetParam().steps) << GetParam().expression;
}

// Makes a separate test from each row. Generated names carry the row's index, which is why the
// assertions print the expression.
INSTANTIATE_TEST_SUITE_P(Shapes, CompileSteps, ::testing::ValuesIn(StepCases));

// An expression that must fail, with the code it must leave in errorCode.
struct ErrorCase {
    const char* expression;
    int32_t code;
};

// The code depends on where a token stands, not just on the token. A number is a position as a
// step ("3" compiles), unsupported as a predicate ("a[1]"), and malformed after "@" ("a[@3]"). A
// quoted literal is malformed as a step but an invalid character at the start of a predicate
// ("a['x']").
const ErrorCase ErrorCases[] = {
    // No step at all.
    {"", PathMalformed},
    {" \t\n", PathMalformed},
    {"/", PathMalformed},
    // Steps that cannot begin a path.
    {".", PathMalformed},
    {"a/.", PathMalformed},
    {"=", PathMalformed},
    {"!=", PathMalformed},
    {"::a", PathMalformed},
    {"parent::a", PathMalformed},
    {"'lit'", PathMalformed},
    {"a/\"x\"", PathMalformed},
    {"'", PathMalformed},
    // "@" not followed by exactly a name.
    {"@", PathMalformed},
    {"@x[y]", PathMalformed},
    {"@x=1", PathMalformed},
    {"@'x'", PathMalformed},
    {"@1", PathMalformed},
    {"@$", PathMalformed},
    // Predicates.
    {"a[b", PathMalformed},
    {"a[[b]]", PathMalformed},
    {"a[.='x']", PathMalformed},
    {"a[b=c]", PathMalformed},
    {"a[b=]", PathMalformed},
    {"a[@x>'1']", PathMalformed},
    {"a[@x=c]", PathMalformed},
    {"a[@'x']", PathMalformed},
    {"a[@3]", PathMalformed},
    {"a[@]", PathMalformed},
    // Characters that cannot start or continue an operand.
    {"count(a)", PathInvalidCharacter},
    {"a(", PathInvalidCharacter},
    {"a$b", PathInvalidCharacter},
    {"a'", PathInvalidCharacter},
    {"$", PathInvalidCharacter},
    {"3a", PathInvalidCharacter},
    {"12]", PathInvalidCharacter},
    {"a/b/-c", PathInvalidCharacter},
    {"\xc3\xa9", PathInvalidCharacter},
    {"a['x']", PathInvalidCharacter},
    {"a[]", PathInvalidCharacter},
    {"a[(b)]", PathInvalidCharacter},
    {"a[b@c]", PathInvalidCharacter},
    {"a[b!c]", PathInvalidCharacter},
    // Unsupported.
    {"following::a", PathUnsupported},
    {"preceding::a", PathUnsupported},
    {"a/following::b", PathUnsupported},
    {"a[1]", PathUnsupported},
    {"[2]", PathUnsupported},
};

class CompileFailure : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CompileFailure, StopsWithTheCode) {
    XPathQuery query(GetParam().expression);
    // Looks at the code alone; steps compiled before the failure may remain, so the count need not
    // be zero.
    EXPECT_EQ(query.errorCode, GetParam().code) << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(Errors, CompileFailure, ::testing::ValuesIn(ErrorCases));

TEST(Compile, NeverWritesTheCallersText) {
    // A writable array, so that a compilation working in place would show up as changed bytes; the
    // comparison covers the terminator too.
    char text[] = " a [ b = 'x y' ] / c ";
    char copy[sizeof text];
    std::memcpy(copy, text, sizeof text);
    XPathQuery query(text);
    EXPECT_EQ(query.errorCode, PathNoError);
    EXPECT_EQ(std::memcmp(text, copy, sizeof text), 0);
    // The query keeps its own text with the blanks squeezed out: the one inside 'x y' survives,
    // the others are gone.
    EXPECT_STREQ(query.expression, "a[b='x y']/c");
}

TEST(Compile, NullExpressionIsMalformed) {
    // Gives the same code as empty text, with a step count that can still be read.
    XPathQuery query(nullptr);
    EXPECT_EQ(query.errorCode, PathMalformed);
    EXPECT_EQ(query.steps.count, 0u);
}

// The two finished steps remain readable although the third piece failed, so code using the steps
// has to check errorCode first.
TEST(Compile, StepsBeforeAFailureStayUntilTheQueryGoes) {
    XPathQuery query("a/b/following::c");
    EXPECT_EQ(query.errorCode, PathUnsupported);
    EXPECT_EQ(Describe(query), "A3 K25 N:a | A3 K25 N:b");
}

// Order matters where one prefix begins another: ".." has to be tried before ".", or "..x" would
// come back as LexDot. "//" is the odd row, returning LexOperand while lastToken records
// LexDoubleSlash. Text that matches no prefix, "descendant-or-self::x" included, is an operand and
// leaves lastToken alone.
TEST(Compile, ReadTokenFollowsThePrefixTableInOrder) {
    struct {
        const char* token;
        int32_t code;
        int32_t lastToken;
    } const rows[] = {
        {"ancestor-or-self::x", LexAncestorOrSelf, LexAncestorOrSelf},
        {"ancestor::x", LexAncestor, LexAncestor},
        {"//x", LexOperand, LexDoubleSlash},
        {"preceding-sibling::", LexPrecedingSibling, LexPrecedingSibling},
        {"preceding::", LexPreceding, LexPreceding},
        {"following-sibling::", LexFollowingSibling, LexFollowingSibling},
        {"following::", LexFollowing, LexFollowing},
        {"parent::", LexParent, LexParent},
        {"..x", LexDotDot, LexDotDot},
        {".x", LexDot, LexDot},
        {"=x", LexEquals, LexEquals},
        {"!=x", LexNotEquals, LexNotEquals},
        {"::", LexAxisSeparator, LexAxisSeparator},
        {"[", LexOpenBracket, LexOpenBracket},
        {"@", LexAttribute, LexAttribute},
        {"*", LexWildcard, LexWildcard},
        {"name", LexOperand, 99},
        {"descendant-or-self::x", LexOperand, 99},
    };
    XPathQuery query("a");
    for (const auto& row : rows) {
        // Reset before each call, so a row expecting 99 proves that the call did not touch the
        // field.
        query.lastToken = 99;
        EXPECT_EQ(query.ReadToken(row.token), row.code) << row.token;
        EXPECT_EQ(query.lastToken, row.lastToken) << row.token;
    }
    EXPECT_EQ(query.ReadToken(nullptr), LexEnd);
}

// A name or number ends before a bracket or parenthesis without an error: "12]x" gives "12". A
// letter directly after digits fails instead. An open quote takes the rest of the text, but a lone
// quote has nothing to take and is malformed. Empty text is the one failure here that leaves
// lastToken as it was.
TEST(Compile, ScanOperandClassifiesAndCopies) {
    struct {
        const char* text;
        const char* result;  // null: failure
        int32_t lastToken;
        int32_t errorCode;
    } const rows[] = {
        {"abc(", "abc", LexName, 0},
        {"a-b.c]", "a-b.c", LexName, 0},
        {"12]x", "12", LexNumber, 0},
        {"12", "12", LexNumber, 0},
        {"12x", nullptr, LexInvalid, PathInvalidCharacter},
        {"'q r'x", "q r", LexLiteral, 0},
        {"\"q'r\"", "q'r", LexLiteral, 0},
        {"''", "", LexLiteral, 0},
        {"'open", "open", LexLiteral, 0},
        {"'", nullptr, LexInvalid, PathMalformed},
        {"a+b", nullptr, LexInvalid, PathInvalidCharacter},
        {"#", nullptr, LexInvalid, PathInvalidCharacter},
        {"", nullptr, 99, PathMalformed},
    };
    for (const auto& row : rows) {
        // A new query per row, so an errorCode set by a failing row cannot reach the next.
        XPathQuery query("a");
        query.lastToken = 99;
        XPathQuery::Operand operand{nullptr, 0};
        bool found = query.ScanOperand(row.text, operand);
        if (row.result) {
            // Must stop the test on failure, since the operand may still hold the null start it
            // was given.
            ASSERT_TRUE(found) << row.text;
            // The operand is a start and a size within longer text, not a terminated string, so
            // the size has to limit the copy.
            EXPECT_EQ(std::string(operand.start, operand.size), row.result);
        } else {
            EXPECT_FALSE(found) << row.text;
        }
        EXPECT_EQ(query.lastToken, row.lastToken) << row.text;
        EXPECT_EQ(query.errorCode, row.errorCode) << row.text;
    }
}

TEST(PathError, MessagesAsSpelled) {
    XmlDocument document;
    // The index is the error code, so the order of the entries matters as much as their spelling.
    const char* const messages[] = {"",
                                    "Invalid Character in xpath",
                                    "Reserved word in xpath",
                                    "Malformed xpath expression",
                                    "No match found",
                                    "Unsupported xpath exression"};
    for (int32_t code = 0; code < 6; ++code) {
        document.pathErrorCode = code;
        EXPECT_STREQ(document.PathError(), messages[code]);
    }
    // 6 is the first code past the table and -1 lies just below it, so both ends of the range are
    // tried.
    for (int32_t code : {6, -1, 1000}) {
        document.pathErrorCode = code;
        EXPECT_STREQ(document.PathError(), "Unknown error");
    }
}

}  // namespace
