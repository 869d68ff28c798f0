// The platform layer's conversions between UTF-16 and the current locale's multibyte text.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/WideText.h"
#include "tests/api/ServiceFixture.h"

using namespace klxqv;

namespace {

using Platform::AnsiToWide;
using Platform::AnsiToWideByLocale;
using Platform::NewAnsiText;
using Platform::NewAnsiTextByLocale;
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
    // Code points past U+10FFFF, which the C library reads in their old forms but UTF-16 cannot
    // hold (they once came out as a broken surrogate pair).
    for (const char* past : {"\xf4\x90\x80\x80", "a\xf8\x88\x80\x80\x80"}) {
        EXPECT_EQ(AnsiToWide(past, out, 8, &needed), -1) << past;
        EXPECT_EQ(AnsiToWideByLocale(past, out, 8, &needed), -1) << past;
        EXPECT_EQ(needed, 0u);
        EXPECT_EQ(out[0], 0x7777);
    }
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

// ---- The one-pass conversions against the C library's ----

// What a conversion to ANSI gave: the bytes, or "(refused)".
std::string AnsiBy(char* (*convert)(const WideUnit*), const std::vector<WideUnit>& text) {
    char* ansi = convert(text.data());
    if (ansi == nullptr) return "(refused)";
    std::string copy = ansi;
    std::free(ansi);
    return copy;
}

// What a conversion to UTF-16 gave: the result, what it says is needed, and the buffer (with a
// guard unit after the room it was given).
struct WideOutcome {
    long result;
    size_t needed;
    std::vector<WideUnit> out;
    bool operator==(const WideOutcome& o) const { return result == o.result && needed == o.needed && out == o.out; }
};

WideOutcome WideBy(long (*convert)(const char*, WideUnit*, size_t, size_t*), const std::string& text, size_t capacity) {
    WideOutcome outcome{0, 0, std::vector<WideUnit>(capacity + 1, WideUnit(0x7777))};
    outcome.result = convert(text.c_str(), outcome.out.data(), capacity, &outcome.needed);
    return outcome;
}

// Random UTF-16 texts of ASCII, the rest of every plane, pairs and lone surrogates, of lengths
// around the eight and sixteen units the vector loops take at a time.
std::vector<WideUnit> RandomWide(std::mt19937& random) {
    std::vector<WideUnit> text;
    size_t length = random() % 40;
    bool asciiOnly = random() % 3 == 0;
    while (text.size() < length) {
        uint32_t kind = asciiOnly ? 0 : random() % 8;
        if (kind < 4) text.push_back(WideUnit(1 + random() % 0x7F));
        else if (kind == 4) text.push_back(WideUnit(0x80 + random() % 0x780));
        else if (kind == 5) text.push_back(WideUnit(0xE000 + random() % 0x2000));
        else if (kind == 6) {
            text.push_back(WideUnit(0xD800 + random() % 0x400));
            text.push_back(WideUnit(0xDC00 + random() % 0x400));
        } else {
            text.push_back(WideUnit(0xD800 + random() % 0x800));  // a lone surrogate, mostly
        }
    }
    text.push_back(0);
    return text;
}

// Random byte texts: ASCII, valid sequences of every length, and the forms UTF-8 refuses
// (overlong, surrogates, past U+10FFFF, cut, stray continuation bytes).
std::string RandomBytes(std::mt19937& random) {
    const char* const pieces[] = {"a", "Z", " ", "<r/>", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                  "\xf4\x8f\xbf\xbf", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
                                  "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xc3", "\xe2\x82",
                                  "\x80", "\xff", "0123456789abcdef"};
    std::string text;
    bool validOnly = random() % 2 == 0;
    for (int k = int(random() % 20); k > 0; --k) {
        uint32_t i = random() % 18;
        if (validOnly && i >= 8 && i != 17) continue;
        text += pieces[i];
    }
    return text;
}

// In a UTF-8 locale and in the C locale, every text converts as the C library converts it.
TEST_F(WideTextTest, OnePassConversionsEqualTheLocales) {
    std::mt19937 random(29);
    for (const char* locale : {"C.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        for (int round = 0; round < 3000; ++round) {
            std::vector<WideUnit> wide = RandomWide(random);
            EXPECT_EQ(AnsiBy(NewAnsiText, wide), AnsiBy(NewAnsiTextByLocale, wide)) << locale << " round " << round;
            std::string bytes = RandomBytes(random);
            for (size_t capacity : {size_t(0), size_t(3), bytes.size(), bytes.size() + 1, size_t(200)}) {
                EXPECT_TRUE(WideBy(AnsiToWide, bytes, capacity) == WideBy(AnsiToWideByLocale, bytes, capacity))
                    << locale << " round " << round << " capacity " << capacity;
            }
        }
    }
}

}  // namespace
