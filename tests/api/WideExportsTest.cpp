// The W exports: conversion of the texts in the current locale, the size-needed protocol and
// the exact zero-fill widths of the caller's buffer.
#include <clocale>
#include <cstring>
#include <string>

#include "tests/api/ServiceFixture.h"

namespace {

typedef uint32_t(KLXQV_CALL* WideRequest)(const KLXQVWideChar*, KLXQVWideChar*, uint32_t*, int32_t);

uint32_t KLXQV_CALL ConfigW(const KLXQVWideChar* first, KLXQVWideChar* answer, uint32_t* length, int32_t passThrough) {
    return KLXQVConfigFromFileW(first, WIDE("/"), answer, length, passThrough);
}

struct WideCase {
    const char* name;
    WideRequest send;
    int function;           // the service call it ends in
    size_t clearedUnits;    // units zero-filled for a length of 100
};

const WideCase WideCases[] = {
    {"GetW", KLXQVGetW, QVTEST_DO_ACTION, 50},
    {"SetW", KLXQVSetW, QVTEST_DO_ACTION, 50},
    {"ConfigFromFileW", ConfigW, QVTEST_CONFIG_FROM_FILE, 100},
};

const KLXQVWideChar Fill = 0xBEEF;
const size_t BufferUnits = 160;

// A caller's buffer of BufferUnits units, every one set to Fill.
struct WideBuffer {
    KLXQVWideChar units[BufferUnits];
    WideBuffer() {
        for (KLXQVWideChar& unit : units) unit = Fill;
    }
    bool Untouched() const {
        for (KLXQVWideChar unit : units) {
            if (unit != Fill) return false;
        }
        return true;
    }
};

// Switches the C library's locale for one test and back.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : previous(std::setlocale(LC_ALL, nullptr)) {
        ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, previous.c_str()); }
    bool ok;

private:
    std::string previous;
};

class WideTest : public ServiceTest {};

TEST_F(WideTest, NullArgumentsAndZeroLengthAreRefusedAndTheBufferIsUntouched) {
    WideBuffer buffer;
    uint32_t length = 100;
    uint32_t zero = 0;
    const uint32_t results[] = {
        KLXQVGetW(nullptr, buffer.units, &length, 0),
        KLXQVGetW(WIDE("<a/>"), nullptr, &length, 0),
        KLXQVGetW(WIDE("<a/>"), buffer.units, nullptr, 0),
        KLXQVGetW(WIDE("<a/>"), buffer.units, &zero, 0),
        KLXQVSetW(nullptr, buffer.units, &length, 0),
        KLXQVSetW(WIDE("<a/>"), buffer.units, &zero, 0),
        KLXQVConfigFromFileW(nullptr, WIDE("/"), buffer.units, &length, 0),
        KLXQVConfigFromFileW(WIDE("f"), nullptr, buffer.units, &length, 0),
        KLXQVConfigFromFileW(WIDE("f"), WIDE("/"), nullptr, &length, 0),
        KLXQVConfigFromFileW(WIDE("f"), WIDE("/"), buffer.units, nullptr, 0),
        KLXQVConfigFromFileW(WIDE("f"), WIDE("/"), buffer.units, &zero, 0),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) {
        EXPECT_EQ(results[i], KLXQV_INVALID_ARGUMENT) << "case " << i;
    }
    EXPECT_TRUE(buffer.Untouched());
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(QVTest_CallCount(), 0u);
}

// The answer fits: the first `length` bytes (Get, Set) or `length` units (configuration file)
// are cleared, then the answer and its NUL are written; nothing beyond is touched.
TEST_F(WideTest, ZeroFillWidthsForALengthOf100) {
    for (const WideCase& c : WideCases) {
        SCOPED_TRACE(c.name);
        QVTest_ScriptAnswer(QV_OK, "ok", QVTEST_PROTOCOL_SIZE);
        WideBuffer buffer;
        uint32_t length = 100;
        ASSERT_EQ(c.send(WIDE("<a/>"), buffer.units, &length, 0), 0u);
        EXPECT_EQ(length, 100u);
        EXPECT_EQ(WideString(buffer.units), WIDE("ok"));
        for (size_t i = 2; i < c.clearedUnits; ++i) ASSERT_EQ(buffer.units[i], 0) << i;
        for (size_t i = c.clearedUnits; i < BufferUnits; ++i) ASSERT_EQ(buffer.units[i], Fill) << i;
        // The service was offered as many bytes as the caller has characters.
        EXPECT_EQ(LastOf(c.function).lengthIn, 100u);
    }
}

TEST_F(WideTest, AnswerTooLargeGivesTheSizeNeededAndLeavesTheBuffer) {
    const std::string long_answer = "<answer>" + std::string(140, 'x') + "</answer>";  // 157 bytes
    for (const WideCase& c : WideCases) {
        SCOPED_TRACE(c.name);
        QVTest_ScriptAnswer(QV_OK, long_answer.c_str(), QVTEST_PROTOCOL_SIZE);
        WideBuffer buffer;
        uint32_t length = 100;
        EXPECT_EQ(c.send(WIDE("<a/>"), buffer.units, &length, 7), KLXQV_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, long_answer.size() + 1);
        EXPECT_TRUE(buffer.Untouched());

        // Called again with that many characters: the whole answer and a NUL.
        QVTest_ScriptAnswer(QV_OK, long_answer.c_str(), QVTEST_PROTOCOL_SIZE);
        WideBuffer again;
        EXPECT_EQ(c.send(WIDE("<a/>"), again.units, &length, 7), 0u);
        EXPECT_EQ(length, long_answer.size() + 1);
        EXPECT_EQ(WideString(again.units), WideString(long_answer.begin(), long_answer.end()));
        EXPECT_EQ(again.units[long_answer.size()], 0);
    }
}

// 0xC16E0026 replaces the service's result whenever it reports more than it was given.
TEST_F(WideTest, ReportedSizeDecidesTheOutcome) {
    for (const WideCase& c : WideCases) {
        SCOPED_TRACE(c.name);
        // More than given, whatever the service returned.
        QVTest_ScriptAnswer(0x1234u, nullptr, 500);
        WideBuffer buffer;
        uint32_t length = 100;
        EXPECT_EQ(c.send(WIDE("<a/>"), buffer.units, &length, 0), KLXQV_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, 500u);
        EXPECT_TRUE(buffer.Untouched());

        // Size 0: the buffer and the length stay, the service's result is returned.
        QVTest_ScriptAnswer(0x5678u, "ignored", 0);
        length = 100;
        EXPECT_EQ(c.send(WIDE("<a/>"), buffer.units, &length, 0), 0x5678u);
        EXPECT_EQ(length, 100u);
        EXPECT_TRUE(buffer.Untouched());

        // A smaller size: the answer is copied and the caller's length stays.
        QVTest_ScriptAnswer(0x9ABCu, "<r/>", 5);
        EXPECT_EQ(c.send(WIDE("<a/>"), buffer.units, &length, 0), 0x9ABCu);
        EXPECT_EQ(length, 100u);
        EXPECT_EQ(WideString(buffer.units), WIDE("<r/>"));
    }
}

TEST_F(WideTest, AnswerOfExactlyTheLengthFitsWithoutWritingPastIt) {
    for (const WideCase& c : WideCases) {
        SCOPED_TRACE(c.name);
        const std::string answer(99, 'a');  // 99 characters and the NUL: 100
        QVTest_ScriptAnswer(QV_OK, answer.c_str(), QVTEST_PROTOCOL_SIZE);
        WideBuffer buffer;
        uint32_t length = 100;
        ASSERT_EQ(c.send(WIDE("<a/>"), buffer.units, &length, 0), 0u);
        EXPECT_EQ(WideString(buffer.units), WideString(99, KLXQVWideChar('a')));
        for (size_t i = 100; i < BufferUnits; ++i) ASSERT_EQ(buffer.units[i], Fill) << i;
    }
}

// A bad request or a failed connect leaves the temporary answer empty: the caller gets an empty
// string with the code, and its length stays.
TEST_F(WideTest, FailuresBeforeTheServiceGiveAnEmptyAnswer) {
    WideBuffer buffer;
    uint32_t length = 100;
    EXPECT_EQ(KLXQVGetW(WIDE("<a>"), buffer.units, &length, 0), KLXQV_REQUEST_REFUSED);
    EXPECT_EQ(buffer.units[0], 0);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(QVTest_CallCount(), 0u);

    const uint32_t failure = 0x80004005u;
    const uint32_t expected[] = {failure, failure, KLXQV_REQUEST_REFUSED};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(WideCases[i].name);
        QVTest_FailNextConnect(failure, nullptr);
        WideBuffer each;
        EXPECT_EQ(WideCases[i].send(WIDE("<a/>"), each.units, &length, 0), expected[i]);
        EXPECT_EQ(each.units[0], 0);
        EXPECT_EQ(length, 100u);
    }
    EXPECT_EQ(QVTest_CountOf(QVTEST_DO_ACTION) + QVTest_CountOf(QVTEST_CONFIG_FROM_FILE), 0u);
}

TEST_F(WideTest, WideFormsSendTheSameCallsAsTheAnsiForms) {
    QVTest_ScriptAnswer(QV_OK, "", QVTEST_PROTOCOL_SIZE);
    QVTest_ScriptAnswer(QV_OK, "", QVTEST_PROTOCOL_SIZE);
    QVTest_ScriptAnswer(QV_OK, "", QVTEST_PROTOCOL_SIZE);
    WideBuffer buffer;
    uint32_t length = 64;
    ASSERT_EQ(KLXQVGetW(WIDE("<q a=\"1\"/>"), buffer.units, &length, 41), 0u);
    ASSERT_EQ(KLXQVSetW(WIDE("<q a=\"1\"/>"), buffer.units, &length, 42), 0u);
    ASSERT_EQ(KLXQVConfigFromFileW(WIDE("conf.xml"), WIDE("/net"), buffer.units, &length, 43), 0u);
    std::vector<QVTestCall> calls = Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(Text(calls[2].texts[0]), "Get");
    EXPECT_EQ(Text(calls[3].texts[0]), "Set");
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(Text(calls[i].texts[1]), "<q a=\"1\"/>");
        EXPECT_EQ(calls[i].numbers[2], 41 + i - 2);
        EXPECT_EQ(calls[i].lengthIn, 64u);
        EXPECT_NE(calls[i].addresses[3], &length);  // the library's local size variable
    }
    EXPECT_EQ(Text(calls[4].texts[0]), "conf.xml");
    EXPECT_EQ(Text(calls[4].texts[1]), "/net");
    EXPECT_EQ(calls[4].numbers[0], 43);
}

// In a UTF-8 locale a character may take several bytes: the ANSI copy is measured, never cut,
// and the answer comes back whole, surrogate pairs included.
TEST_F(WideTest, NonAsciiRequestAndAnswerArriveWholeInAUtf8Locale) {
    LocaleScope locale("C.UTF-8");
    if (!locale.ok) GTEST_SKIP() << "no C.UTF-8 locale";
    const KLXQVWideChar request[] = WIDE("<n v=\"\u00e9\u20ac\U0001D11E\">\u65e5\u672c</n>");
    const char requestBytes[] = "<n v=\"\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\">\xe6\x97\xa5\xe6\x9c\xac</n>";
    const char answerBytes[] = "<r>\xc3\xbc\xf0\x9f\x98\x80</r>";
    for (const WideCase& c : WideCases) {
        SCOPED_TRACE(c.name);
        QVTest_ScriptAnswer(QV_OK, answerBytes, QVTEST_PROTOCOL_SIZE);
        WideBuffer buffer;
        uint32_t length = 100;
        ASSERT_EQ(c.send(request, buffer.units, &length, 0), 0u);
        EXPECT_EQ(Text(LastOf(c.function).texts[c.function == QVTEST_DO_ACTION ? 1 : 0]), requestBytes);
        EXPECT_EQ(WideString(buffer.units), WIDE("<r>\u00fc\U0001F600</r>"));
    }
}

TEST_F(WideTest, TextTheLocaleCannotConvertIsRefusedBeforeTheService) {
    {
        LocaleScope locale("C");
        ASSERT_TRUE(locale.ok);
        WideBuffer buffer;
        uint32_t length = 100;
        EXPECT_EQ(KLXQVGetW(WIDE("<a>\u20ac</a>"), buffer.units, &length, 0), KLXQV_CONVERSION_FAILED);
        EXPECT_EQ(KLXQVConfigFromFileW(WIDE("f.xml"), WIDE("/\u20ac"), buffer.units, &length, 0), KLXQV_CONVERSION_FAILED);
        EXPECT_TRUE(buffer.Untouched());
    }
    LocaleScope locale("C.UTF-8");
    if (!locale.ok) GTEST_SKIP() << "no C.UTF-8 locale";
    // A lone surrogate is not text in any locale.
    const KLXQVWideChar loneHigh[] = {'<', 'a', '>', 0xD834, '<', '/', 'a', '>', 0};
    const KLXQVWideChar loneLow[] = {'<', 'a', '>', 0xDD1E, '<', '/', 'a', '>', 0};
    WideBuffer buffer;
    uint32_t length = 100;
    EXPECT_EQ(KLXQVSetW(loneHigh, buffer.units, &length, 0), KLXQV_CONVERSION_FAILED);
    EXPECT_EQ(KLXQVSetW(loneLow, buffer.units, &length, 0), KLXQV_CONVERSION_FAILED);
    EXPECT_TRUE(buffer.Untouched());
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(QVTest_CallCount(), 0u);
}

// An answer that is not valid in the locale is not half-converted into the caller's buffer.
TEST_F(WideTest, AnswerTheLocaleCannotConvertLeavesTheBuffer) {
    LocaleScope locale("C.UTF-8");
    if (!locale.ok) GTEST_SKIP() << "no C.UTF-8 locale";
    QVTest_ScriptAnswer(QV_OK, "<r>\xff\xfe</r>", QVTEST_PROTOCOL_SIZE);
    WideBuffer buffer;
    uint32_t length = 100;
    EXPECT_EQ(KLXQVGetW(WIDE("<a/>"), buffer.units, &length, 0), KLXQV_CONVERSION_FAILED);
    EXPECT_TRUE(buffer.Untouched());
    EXPECT_EQ(length, 100u);
}

}  // namespace
