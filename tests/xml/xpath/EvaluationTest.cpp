// The evaluation against the straightforward one kept in ReferenceEvaluation.cpp: random
// documents and expressions, the same selections in the same order (with the cursor each entry
// copied), the same cursor afterwards and the same code.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/xml/xpath/PathSupport.h"
#include "tests/xml/xpath/RandomQueries.h"
#include "tests/xml/xpath/ReferenceEvaluation.h"
#include "xml/xpath/XPathQuery.h"

using namespace klxqv;

namespace {

// A cursor on a random element of the document, at its depth below the root.
XmlCursor RandomStart(XmlDocument& document, std::mt19937& random) {
    XmlCursor cursor;
    cursor.Attach(&document);
    while (random() % 3 != 0 && cursor.MoveToFirstChild()) {
        while (random() % 2 == 0 && cursor.MoveToNextSibling()) {
        }
    }
    return cursor;
}

std::string Describe(const XmlCursor& cursor) {
    std::string out = Location(cursor.element) + " depth " + std::to_string(cursor.depth);
    if (cursor.attribute) out += std::string(" @") + cursor.attribute->name + "=" + cursor.attribute->value;
    return out;
}

std::string Describe(const std::vector<XmlCursor>& cursors) {
    std::string out;
    for (const XmlCursor& cursor : cursors) out += Describe(cursor) + "; ";
    return out;
}

TEST(Evaluation, AgreesWithTheStraightforwardEvaluation) {
    std::mt19937 random(20261224);
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = random_queries::Document(random, 2 + int(random() % 14));
        std::string expression = random_queries::Expression(random, 5);
        ParsedDocument parsed(text.c_str());
        XmlCursor start = RandomStart(parsed.document, random);
        XPathQuery compiled(expression.c_str());
        if (compiled.errorCode != PathNoError) continue;
        reference::Outcome expected = reference::Evaluate(compiled, start, true, 200000);
        if (!expected.finished) continue;
        ++compared;

        XmlCursor cursor = start;
        NodeList* list = cursor.SelectAll(expression.c_str());
        ASSERT_NE(list, nullptr);
        std::vector<XmlCursor> selected;
        XmlCursor entry;
        while (list->Take(entry)) selected.push_back(entry);
        delete list;
        std::string where = "'" + expression + "' from " + Describe(start) + " on " + text;
        EXPECT_EQ(Describe(selected), Describe(expected.selected)) << where;
        EXPECT_EQ(Describe(cursor), Describe(expected.after)) << where;
        EXPECT_EQ(parsed.document.pathErrorCode, expected.anySelected ? PathNoError : PathNoMatch) << where;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(compared, 10000);
}

}  // namespace
