// Path queries on several threads at once, each on a document of its own, beside a thread that
// splits strings with strtok: every query gives what it gives on one thread, and strtok gives
// the caller's tokens. Built with ThreadSanitizer in CI (label threads); the sanitizer does not
// see into the C library, so the comparison with a single-threaded run is what shows a query
// that disturbs another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/xml/xpath/PathSupport.h"

namespace {

const char Document[] = "<r><a id=\"1\"><b>x</b><b>y</b><c/></a><a id=\"2\"><b>z</b><a><b>w</b></a></a>"
                        "<d k=\"v\" m=\"n\"><a/></d><e/></r>";

const char* const Expressions[] = {
    "a", "//a", "//*", "a/b", "//a/b", " a [ b = 'y' ] ", "//b[='w']", "*/@id/b", "../*", "//b/..",
    "descendant::b", "a[@id!='2']", "//a//b", "//*/b", "a[b='x/y']", "a[", "following::a",
};

// Every expression's answer: the code and the selected locations.
std::vector<std::string> Answers() {
    ParsedDocument parsed(Document);
    std::vector<std::string> answers;
    for (const char* expression : Expressions) {
        XmlCursor cursor = At(parsed.document, "/r[1]/a[1]");
        NodeList* list = cursor.SelectAll(expression);
        std::string answer = std::to_string(parsed.document.pathErrorCode) + ":";
        if (list) answer += Locations(*list);
        delete list;
        answers.push_back(answer);
    }
    return answers;
}

TEST(QueryThreads, QueriesBesideAStrtokCallerGiveTheirOwnAnswers) {
    const std::vector<std::string> expected = Answers();
    const int queryThreads = 6;
    const int rounds = 2000;
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> wrongTokens{0};
    auto startTogether = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < queryThreads + 1) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < queryThreads; ++t) {
        threads.emplace_back([&] {
            XmlDocument document;
            if (!document.Parse(Document)) {
                wrongAnswers.fetch_add(1);
                return;
            }
            startTogether();
            for (int round = 0; round < rounds; ++round) {
                for (size_t i = 0; i < sizeof Expressions / sizeof Expressions[0]; ++i) {
                    XmlCursor cursor;
                    cursor.Attach(&document);
                    cursor.MoveToFirstChild();
                    NodeList* list = cursor.SelectAll(Expressions[i]);
                    std::string answer = std::to_string(document.pathErrorCode) + ":";
                    if (list) answer += Locations(*list);
                    delete list;
                    if (answer != expected[i]) wrongAnswers.fetch_add(1);
                }
            }
            finished.fetch_add(1);
        });
    }
    // The caller's own strtok, on its own text, all the while.
    threads.emplace_back([&] {
        startTogether();
        while (finished.load() < queryThreads) {
            char text[] = "alpha beta gamma delta";
            const char* const words[] = {"alpha", "beta", "gamma", "delta"};
            char* token = std::strtok(text, " ");
            for (const char* word : words) {
                if (!token || std::strcmp(token, word) != 0) wrongTokens.fetch_add(1);
                token = std::strtok(nullptr, " ");
            }
            if (token) wrongTokens.fetch_add(1);
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(wrongTokens.load(), 0);
}

}  // namespace
