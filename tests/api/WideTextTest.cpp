// The platform layer's conversions between UTF-16 and the current locale's multibyte text.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/WideText.h"
#include "tests/api/ServiceFixture.h"

using namespace klxqv;

namespace {

using Platform::AnsiToWide;
using Platform::NewAnsiText;
using Platform::WideUnit;

class WideTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous.c_str()); }

    static std::string Ansi(const WideUnit* text) {
        char* ansi = NewAnsiText(text);
        if (ansi == nullptr) return "(refused)";
        std::string copy = ansi;
        std::free(ansi);
        return copy;
    }

    std::string previous;
};

TEST_F(WideTextTest, NewAnsiTextMeasuresEveryCharacter) {
    struct Case {
        const WideUnit* wide;
        const char* ansi;
    };
    const Case cases[] = {
        {WIDE(""), ""},
        {WIDE("plain <xml/>"), "plain <xml/>"},
        {WIDE("\u00e9"), "\xc3\xa9"},
        {WIDE("\u20ac\u20ac\u20ac"), "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
        {WIDE("\U0001D11E"), "\xf0\x9d\x84\x9e"},  // a surrogate pair joined into one code point
        {WIDE("a\U0001F600b"), "a\xf0\x9f\x98\x80" "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(Ansi(c.wide), c.ansi);
}

TEST_F(WideTextTest, NewAnsiTextRefusesLoneSurrogates) {
    const WideUnit loneHigh[] = {'a', 0xD800, 'b', 0};
    const WideUnit highAtEnd[] = {'a', 0xDBFF, 0};
    const WideUnit loneLow[] = {0xDC00, 'a', 0};
    const WideUnit reversed[] = {0xDE00, 0xD83D, 0};
    for (const WideUnit* text : {loneHigh, highAtEnd, loneLow, reversed}) EXPECT_EQ(Ansi(text), "(refused)");
}

TEST_F(WideTextTest, NewAnsiTextRefusesWhatTheLocaleCannotHold) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(Ansi(WIDE("ascii")), "ascii");
    EXPECT_EQ(Ansi(WIDE("\u20ac")), "(refused)");
}

TEST_F(WideTextTest, AnsiToWideWritesOnlyWhenItFits) {
    const char text[] = "a\xc3\xa9\xf0\x9f\x98\x80";  // a, e-acute, one pair: 4 units and the NUL
    size_t needed = 0;
    EXPECT_EQ(AnsiToWide(text, nullptr, 0, &needed), -1);
    EXPECT_EQ(needed, 5u);

    WideUnit small[5];
    for (WideUnit& unit : small) unit = 0x7777;
    EXPECT_EQ(AnsiToWide(text, small, 4, &needed), -1);
    EXPECT_EQ(needed, 5u);
    for (WideUnit unit : small) EXPECT_EQ(unit, 0x7777);

    WideUnit exact[6];
    for (WideUnit& unit : exact) unit = 0x7777;
    EXPECT_EQ(AnsiToWide(text, exact, 5, &needed), 4);
    EXPECT_EQ(WideString(exact), WIDE("a\u00e9\U0001F600"));
    EXPECT_EQ(exact[5], 0x7777);

    WideUnit empty[1] = {0x7777};
    EXPECT_EQ(AnsiToWide("", empty, 1, nullptr), 0);
    EXPECT_EQ(empty[0], 0);
}

TEST_F(WideTextTest, AnsiToWideRefusesInvalidBytes) {
    WideUnit out[8] = {0x7777};
    size_t needed = 99;
    EXPECT_EQ(AnsiToWide("ab\xff", out, 8, &needed), -1);
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(out[0], 0x7777);
    EXPECT_EQ(AnsiToWide("\xc3", out, 8, &needed), -1);  // cut in the middle of a character
    EXPECT_EQ(needed, 0u);
}

TEST_F(WideTextTest, RoundTripKeepsEveryPlane) {
    const WideUnit text[] = WIDE("<a b=\"\u00fc\u4e2d\U00010348\U0010FFFF\"/>");
    char* ansi = NewAnsiText(text);
    ASSERT_NE(ansi, nullptr);
    WideUnit back[32];
    EXPECT_GT(AnsiToWide(ansi, back, 32, nullptr), 0);
    EXPECT_EQ(WideString(back), WideString(text));
    std::free(ansi);
}

}  // namespace
