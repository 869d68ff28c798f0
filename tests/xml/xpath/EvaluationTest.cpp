// The evaluation against the straightforward one kept in ReferenceEvaluation.cpp: random
// documents and expressions, the same selections in the same order (with the cursor each entry
// copied), the same cursor afterwards and the same code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/xml/xpath/PathSupport.h"
#include "tests/xml/xpath/RandomQueries.h"
#include "tests/xml/xpath/ReferenceEvaluation.h"
#include "xml/xpath/Evaluation.h"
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

TEST(Evaluation, NamesCompareByWordsAsByBytes) {
    // Every length up to 20 on both sides, a difference at every place, and the element's name
    // at every offset before a page boundary, where the word reads must give way to bytes.
    std::vector<char> memory(3 * 4096);
    char* page = memory.data() + (4096 - uintptr_t(memory.data()) % 4096) + 4096;
    // The wanted name in a buffer with the 16 bytes after it that the query's text area gives.
    char wanted[40];
    for (uint32_t size = 1; size <= 20; ++size) {
        std::memset(wanted, '#', sizeof wanted);
        for (uint32_t i = 0; i < size; ++i) wanted[i] = char('a' + i);
        wanted[size] = '\0';
        for (uint32_t length = 0; length <= 20; ++length) {
            for (uint32_t differ = 0; differ <= length; ++differ) {
                for (uint32_t offset = 1; offset <= 24; ++offset) {
                    char* name = page - offset;
                    if (offset < length + 1) continue;
                    for (uint32_t i = 0; i < length; ++i) name[i] = char('a' + i);
                    if (differ < length) name[differ] = 'Z';
                    name[length] = '\0';
                    bool same = std::strcmp(name, wanted) == 0;
                    EXPECT_EQ(NameEquals(name, wanted, size), same) << size << " " << length << " " << differ << " " << offset;
                }
            }
        }
    }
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
