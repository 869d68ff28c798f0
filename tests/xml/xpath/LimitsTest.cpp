// What a query may cost: expressions whose work grows with the number of steps stay within
// elements x steps (the straightforward evaluation needs exponential time on them), and
// expressions of a megabyte compile and run on a small thread stack in bounded memory.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "platform/Sanitizers.h"
#include "tests/xml/xpath/PathSupport.h"
#include "tests/xml/xpath/ReferenceEvaluation.h"
#include "xml/xpath/XPathQuery.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace {

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A complete binary tree of x elements, 2^levels - 1 of them.
std::string BinaryTree(int levels) {
    if (levels == 0) return "";
    std::string below = BinaryTree(levels - 1);
    return "<x>" + below + below + "</x>";
}

std::string Chain(const char* name, int length) {
    return Repeat(std::string("<") + name + ">", size_t(length)) + Repeat(std::string("</") + name + ">", size_t(length));
}

uint32_t CountSelected(XmlDocument& document, const std::string& expression, int32_t* code = nullptr) {
    XmlCursor cursor;
    EXPECT_TRUE(cursor.Attach(&document));
    NodeList* list = cursor.SelectAll(expression.c_str());
    if (code) *code = document.pathErrorCode;
    uint32_t count = list ? list->Count() : 0;
    delete list;
    return count;
}

TEST(Limits, StepChainsOnABinaryTreeCostElementsTimesSteps) {
    // "//x" k times selects the x with at least k - 1 x ancestors: all but the top k - 1 levels.
    // The old evaluation walked the subtree of every element each "//" reached: 1.2 s for k = 7.
    ParsedDocument parsed(BinaryTree(14).c_str());
    const uint32_t elements = (1u << 14) - 1;
    for (int k = 1; k <= 10; ++k) {
        int32_t code = -1;
        uint32_t expected = elements - ((1u << (k - 1)) - 1);
        EXPECT_EQ(CountSelected(parsed.document, Repeat("//x", size_t(k)), &code), expected) << k;
        EXPECT_EQ(code, PathNoError) << k;
    }
}

TEST(Limits, StepChainsOnADeepChainCostElementsTimesSteps) {
    // "//a" k times on 40 nested a: the a from level k on. 10 steps took the old evaluation
    // 33 s, each further step four to seven times as long; the straightforward evaluation
    // spends its budget long before.
    ParsedDocument parsed(Chain("a", 40).c_str());
    for (int k : {1, 2, 10, 39, 40, 41, 200}) {
        uint32_t expected = k <= 40 ? uint32_t(41 - k) : 1;
        EXPECT_EQ(CountSelected(parsed.document, Repeat("//a", size_t(k))), expected) << k;
    }
    // Past 40 steps the innermost a is still selected: a step whose element has no child of the
    // next name tests it at the element itself (so "//a" fifty times holds at the last a).
    XPathQuery compiled(Repeat("//a", 12).c_str());
    XmlCursor root;
    ASSERT_TRUE(root.Attach(&parsed.document));
    EXPECT_FALSE(reference::Evaluate(compiled, root, true, 10000000).finished);
}

TEST(Limits, NameChainsWithFallbacksCostElementsTimesSteps) {
    // "a/a/.../a": an a without an a child tests the next step at itself, so every a of a
    // chain reaches the end of the path on many ways; the evaluation takes each (element,
    // step) pair once.
    ParsedDocument parsed(Chain("a", 30).c_str());
    for (int k : {2, 25, 60}) {
        std::string expression = Repeat("a/", size_t(k - 1)) + "a";
        XPathQuery compiled(expression.c_str());
        XmlCursor root;
        ASSERT_TRUE(root.Attach(&parsed.document));
        reference::Outcome expected = reference::Evaluate(compiled, root, true, 50000000);
        uint32_t count = CountSelected(parsed.document, expression);
        if (expected.finished) {
            EXPECT_EQ(count, expected.selected.size()) << k;
        }
        EXPECT_GT(count, 0u) << k;
    }
}

// Runs `body` on a thread of its own with a stack of `bytes`.
void RunOnStack(size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// The peak resident memory of the process so far in bytes, where the system says it.
size_t PeakMemory() {
#if defined(__linux__)
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0) return size_t(usage.ru_maxrss) * 1024;
#endif
    return 0;
}

TEST(Limits, MegabyteExpressionsRunOnASmallStack) {
    // The old compilation recursed once per step and copied the rest of the text at each level:
    // 60 KB of "*" took 5.3 GB, 100 KB crashed. Each of these is 1 MB or a little less.
    const size_t megabyte = 1u << 20;
    const struct {
        std::string expression;
        int32_t code;
        const char* why;
    } rows[] = {
        {Repeat("*", megabyte), PathNoMatch, "wildcards deeper than the tree"},
        {Repeat("..", megabyte / 2), PathNoMatch, "the root has no parent"},
        {Repeat("/", megabyte), PathNoMatch, "descendant steps with nothing after them"},
        {Repeat("[", megabyte), PathMalformed, "no \"]\""},
        {Repeat("'", megabyte), PathMalformed, "a literal cannot be a step"},
        {Repeat("a/", megabyte / 2 - 1) + "a", PathNoError, "the innermost a holds every step at itself"},
        {Repeat("//a", megabyte / 3), PathNoError, "the same with descendant steps between"},
        {Repeat("a[b]/", megabyte / 5), PathNoMatch, "a predicate ends the path; the outer a has no b"},
        {Repeat("*/b/../", megabyte / 7) + "*/b", PathNoError, "down to r's b and up again and again"},
        {Repeat("*/..", megabyte / 4), PathNoError, "down and up from the root"},
        {"a/" + Repeat("@x/", megabyte / 3), PathNoMatch, "the outer a's children decline an attribute step"},
        {std::string(megabyte, 'a'), PathNoMatch, "one long name"},
    };
    size_t before = PeakMemory();
    RunOnStack(256 * 1024, [&rows] {
        for (const auto& row : rows) {
            ParsedDocument parsed("<r><a x=\"1\"><a x=\"1\"><b/></a></a><b/></r>");
            XmlCursor cursor;
            ASSERT_TRUE(cursor.Attach(&parsed.document));
            NodeList* list = cursor.SelectAll(row.expression.c_str());
            EXPECT_EQ(parsed.document.pathErrorCode, row.code) << row.why;
            EXPECT_EQ(list != nullptr, row.code != PathMalformed) << row.why;
            bool any = list && list->Count() > 0;
            EXPECT_EQ(any, row.code == PathNoError) << row.why;
            XmlCursor first;
            if (any) {
                list->Rewind();
                list->CopyCurrent(first);
            }
            delete list;
            XmlCursor again;
            ASSERT_TRUE(again.Attach(&parsed.document));
            EXPECT_EQ(again.SelectFirst(row.expression.c_str()).element, first.element) << row.why;
        }
    });
#if !defined(KLXQV_ASAN)
    // In memory a small multiple of the expression's length (the sanitizer keeps freed memory).
    size_t after = PeakMemory();
    if (before && after) {
        EXPECT_LT(after - before, size_t(200) << 20);
    }
#else
    (void)before;
#endif
}

}  // namespace
