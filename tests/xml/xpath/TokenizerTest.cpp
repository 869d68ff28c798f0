/*
 * Checks how Tokenizer splits text by running a table of cases and several single tests against
 * it. Each table row builds a tokenizer through Make, walks it with HasMoreTokens and NextToken,
 * then asks CountTokens and TokenAt for the same tokens by total and by number. The single tests
 * cover the reading position, a change of delimiters midway, the tokenizer's own copies of its
 * input and its independence from strtok. A non-null token is an array the caller must release, so
 * the tests pass it through Take.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "xml/xpath/Tokenizer.h"

using namespace klxqv;

namespace {

// A token as text; "<null>" for a null token. Releases the token.
std::string Take(char* token) {
    // The marker lets null tokens stand in a vector of strings beside real ones. A real token
    // spelled "<null>" would look the same, so no row should contain that text.
    if (!token) return "<null>";
    std::string text(token);
    delete[] token;
    return text;
}

// Null delimiters: the one-argument constructor with the default set.
std::unique_ptr<Tokenizer> Make(const char* text, const char* delimiters, bool keep, bool delimiterTokens) {
    // With null delimiters `keep` is not passed on, so a row that uses the default set should
    // leave it false.
    std::unique_ptr<Tokenizer> tokenizer(delimiters ? new Tokenizer(text, delimiters, keep) : new Tokenizer(text));
    tokenizer->SetDelimiterTokens(delimiterTokens);
    return tokenizer;
}

struct SplitCase {
    const char* text;
    const char* delimiters;  // null: the default set
    bool keep;
    bool delimiterTokens;
    std::vector<std::string> tokens;  // NextToken while HasMoreTokens
    // TokenAt(1), TokenAt(2) ...; empty: the same as `tokens`. TokenAt never appends the
    // delimiter that ended a token, whatever keepDelimiters says.
    std::vector<std::string> at;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// SplitCase. The null test matters because a null char pointer must not be streamed.
void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" delimiters=" << (c.delimiters ? c.delimiters : "<default>") << " keep=" << c.keep
         << " delimiterTokens=" << c.delimiterTokens;
}

// In "a,,b" with both flags set, the first comma ends "a" and is kept on it as "a,", while the
// second starts a token and becomes "," by itself. Without delimiterTokens the second comma is
// skipped. With delimiterTokens but without keep, a delimiter token comes back as null, as in
// ",,".
const SplitCase SplitCases[] = {
    {"  a b ", nullptr, false, false, {"a", "b"}, {}},
    {"\ta\r\nb\n", nullptr, false, false, {"a", "b"}, {}},
    {"a,,b", ",", true, false, {"a,", "b"}, {"a", "b"}},
    {"a,,b", ",", true, true, {"a,", ",", "b"}, {"a", ",", "b"}},
    {"a,b", ",", true, false, {"a,", "b"}, {"a", "b"}},
    {",,", ",", false, true, {"<null>", "<null>"}, {}},
    {",,", ",", true, true, {",", ","}, {}},
    {",,", ",", false, false, {}, {}},
    {"", nullptr, false, false, {}, {}},
    {"", ",", true, true, {}, {}},
    {"/a//b", "/", false, true, {"<null>", "a", "<null>", "b"}, {}},
    {"a/", "/", false, true, {"a"}, {}},
    {"ab'c d'e", "'\"", true, true, {"ab'", "c d'", "e"}, {"ab", "c d", "e"}},
    {"x=''", "'\"", true, true, {"x='", "'"}, {"x=", "'"}},
    {"abc", "", false, false, {"abc"}, {}},
    {"\xc3\xa9 \xe2\x82\xac", nullptr, false, false, {"\xc3\xa9", "\xe2\x82\xac"}, {}},
};

class TokenizerSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TokenizerSplit, YieldsTokensInOrderAndCountsThem) {
    const SplitCase& c = GetParam();
    std::unique_ptr<Tokenizer> tokenizer = Make(c.text, c.delimiters, c.keep, c.delimiterTokens);
    // Counted here before the first NextToken and again after the last one; both must give the
    // full total, not the number of tokens left.
    EXPECT_EQ(tokenizer->CountTokens(), int32_t(c.tokens.size()));
    // The limit of 20 ends the loop if the tokenizer stops advancing. The longest row has 4
    // tokens, so a longer one must stay below the limit.
    std::vector<std::string> tokens;
    while (tokenizer->HasMoreTokens() && tokens.size() < 20) tokens.push_back(Take(tokenizer->NextToken()));
    EXPECT_EQ(tokens, c.tokens);
    EXPECT_FALSE(tokenizer->HasMore());
    EXPECT_EQ(tokenizer->Next(), nullptr);
    EXPECT_EQ(tokenizer->CountTokens(), int32_t(c.tokens.size()));
    // TokenAt answers each token without its delimiter; a delimiter token as NextToken did.
    const std::vector<std::string>& at = c.at.empty() ? c.tokens : c.at;
    for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(Take(tokenizer->TokenAt(int32_t(i + 1))), at[i]) << i;
    // Rows with null tokens also get null from TokenAt inside the range, so a null answer alone
    // does not mark the end.
    EXPECT_EQ(tokenizer->TokenAt(int32_t(at.size() + 1)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenizerSplit, ::testing::ValuesIn(SplitCases));

TEST(Tokenizer, CountAndTokenAtLeaveThePosition) {
    Tokenizer tokenizer("a,b,c", ",");
    EXPECT_EQ(Take(tokenizer.NextToken()), "a");
    // Still 3 with "a" already taken, and the NextToken after these calls must go on with "b".
    EXPECT_EQ(tokenizer.CountTokens(), 3);
    EXPECT_EQ(Take(tokenizer.TokenAt(1)), "a");
    EXPECT_EQ(Take(tokenizer.TokenAt(3)), "c");
    EXPECT_EQ(tokenizer.TokenAt(0), nullptr);
    EXPECT_EQ(tokenizer.TokenAt(-1), nullptr);
    EXPECT_EQ(tokenizer.TokenAt(4), nullptr);
    EXPECT_EQ(Take(tokenizer.NextToken()), "b");
    EXPECT_EQ(Take(tokenizer.NextToken()), "c");
    EXPECT_EQ(tokenizer.NextToken(), nullptr);
}

TEST(Tokenizer, TokenAtBeyondTrailingDelimitersIsNull) {
    Tokenizer tokenizer("a,,", ",");
    EXPECT_EQ(Take(tokenizer.TokenAt(1)), "a");
    EXPECT_EQ(tokenizer.TokenAt(2), nullptr);
}

TEST(Tokenizer, DelimiterTokensWithoutKeepAreConsumedAsNull) {
    Tokenizer tokenizer(",,", ",");
    tokenizer.SetDelimiterTokens(true);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(tokenizer.HasMoreTokens());
        EXPECT_TRUE(tokenizer.AtDelimiter());
        EXPECT_EQ(tokenizer.NextToken(), nullptr);
        // The position moves by one byte for each comma although NextToken returned null. A caller
        // therefore has to end its loop on HasMoreTokens, not on a null token.
        EXPECT_EQ(tokenizer.position, uint32_t(i + 1));
    }
    EXPECT_FALSE(tokenizer.HasMoreTokens());
}

TEST(Tokenizer, NextTokenWithSwitchesTheSetForLaterCalls) {
    Tokenizer tokenizer("a b;c d;e", " ");
    EXPECT_EQ(Take(tokenizer.NextToken()), "a");
    // The next split under ";" must not stop at a terminator the old set left behind.
    EXPECT_TRUE(tokenizer.HasMoreTokens());
    // The new set stays in force: the plain NextToken that follows gives "c d" whole, because the
    // space no longer splits.
    EXPECT_EQ(Take(tokenizer.NextTokenWith(";")), "b");
    EXPECT_EQ(Take(tokenizer.NextToken()), "c d");
    EXPECT_EQ(Take(tokenizer.NextToken()), "e");
    EXPECT_FALSE(tokenizer.HasMoreTokens());
}

TEST(Tokenizer, KeepsItsOwnCopiesOfTextAndDelimiters) {
    char text[] = "x y";
    char delimiters[] = " ";
    Tokenizer tokenizer(text, delimiters, true);
    EXPECT_EQ(Take(tokenizer.NextToken()), "x ");
    EXPECT_STREQ(text, "x y");
    // Both buffers now hold other text of the same length. A shared delimiter buffer would turn
    // the remaining "y" into a delimiter, and a shared text buffer would yield an underscore.
    std::strcpy(delimiters, "y");
    std::strcpy(text, "___");
    EXPECT_EQ(Take(tokenizer.NextToken()), "y");
    EXPECT_EQ(tokenizer.length, 3u);
}

TEST(Tokenizer, ACallersStrtokSequenceSurvivesEverySplit) {
    // strtok keeps its position between calls, in the C library: a tokenizer must not move it.
    char text[] = "one two three";
    ASSERT_STREQ(std::strtok(text, " "), "one");
    Tokenizer tokenizer("a,b,,c", ",", true);
    tokenizer.SetDelimiterTokens(true);
    EXPECT_TRUE(tokenizer.HasMoreTokens());
    EXPECT_EQ(Take(tokenizer.NextToken()), "a,");
    EXPECT_STREQ(std::strtok(nullptr, " "), "two");
    // The four are "a", "b", the second of the two adjacent commas, and "c".
    EXPECT_EQ(tokenizer.CountTokens(), 4);
    EXPECT_EQ(Take(tokenizer.TokenAt(4)), "c");
    // No ";" occurs in the text, so the rest comes back as one token with its commas.
    EXPECT_EQ(Take(tokenizer.NextTokenWith(";")), "b,,c");
    EXPECT_STREQ(std::strtok(nullptr, " "), "three");
    EXPECT_EQ(std::strtok(nullptr, " "), nullptr);
}

TEST(Tokenizer, NullTextActsAsEmpty) {
    Tokenizer tokenizer(nullptr);
    EXPECT_TRUE(tokenizer.Ready());
    EXPECT_FALSE(tokenizer.HasMoreTokens());
    EXPECT_EQ(tokenizer.CountTokens(), 0);
}

}  // namespace
