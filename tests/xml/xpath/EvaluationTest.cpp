// The evaluation against the straightforward one kept in ReferenceEvaluation.cpp: random
// documents and expressions, the same selections in the same order (with the cursor each entry
// copied), the same cursor afterwards and the same code.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
    while (random() % 2 != 0 && cursor.MoveToFirstChild()) {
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

// Runs `rounds` random queries, each from a random element of a random document, and compares
// them with the straightforward evaluation; the number compared (those within its budget).
int CompareRandomQueries(uint32_t seed, int rounds, int elements, int levels, int pieces, uint64_t budget) {
    std::mt19937 random(seed);
    int compared = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string text = random_queries::Document(random, 2 + int(random() % uint32_t(elements)), levels);
        std::string expression = random_queries::Expression(random, pieces);
        ParsedDocument parsed(text.c_str());
        XmlCursor start = RandomStart(parsed.document, random);
        XPathQuery compiled(expression.c_str());
        if (compiled.errorCode != PathNoError) continue;
        reference::Outcome expected = reference::Evaluate(compiled, start, true, budget);
        if (!expected.finished) continue;
        ++compared;

        XmlCursor cursor = start;
        NodeList* list = cursor.SelectAll(expression.c_str());
        EXPECT_NE(list, nullptr);
        if (!list) break;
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
    return compared;
}

TEST(Evaluation, AgreesWithTheStraightforwardEvaluation) {
    // Small documents, short expressions: every shape of step meets every other.
    EXPECT_GT(CompareRandomQueries(20261224, 40000, 14, 3, 5, 200000), 35000);
}

TEST(Evaluation, AgreesOnDeeperDocumentsAndLongerPaths) {
    // Where elements are reached on many ways and "//" walks overlap: what is remembered must
    // give what a new evaluation would. Lists beyond 32 entries take NodeList's index.
    EXPECT_GT(CompareRandomQueries(7, 20000, 70, 6, 9, 2000000), 15000);
}

}  // namespace
