// The ANSI exports and the service connection, checked call by call through the stand-in's
// test control.
#include <cstring>

#include "api/WellFormed.h"
#include "tests/api/ServiceFixture.h"

namespace {

// Differs from the library's own status codes, so getting it back shows that the service's code
// was handed on.
const uint32_t ConnectFailure = 0x80070005u;

// Get and Set share this signature, which lets one loop test both. The configuration-file
// operation takes a second text and joins through ConfigAsRequest.
typedef uint32_t(KLXQV_CALL* AnsiRequest)(const char*, char*, uint32_t*, int32_t);

struct RequestCase {
    const char* action;
    AnsiRequest send;
};

const RequestCase RequestCases[] = {{"Get", KLXQVGetA}, {"Set", KLXQVSetA}};

// Calls the configuration-file operation in the shape of a request.
uint32_t KLXQV_CALL ConfigAsRequest(const char* first, char* answer, uint32_t* length, int32_t passThrough) {
    // The request text becomes the first text, so the loops pass "<a/>" where a file would be
    // named. That works because their scripted outcomes keep the call from the store.
    return KLXQVConfigFromFileA(first, "/", answer, length, passThrough);
}

class RequestTest : public ServiceTest {};

TEST_F(RequestTest, ConnectionStartsEmpty) {
    const ServiceConnection& connection = TheServiceConnection();
    EXPECT_EQ(connection.GetHandle(), nullptr);
    EXPECT_FALSE(connection.IsConnected());
    // The process-wide connection may have been used and closed by an earlier test, so a new
    // object is needed to see the initial values themselves.
    ServiceConnection fresh;
    EXPECT_EQ(fresh.handle, nullptr);
    EXPECT_EQ(fresh.connected, 0u);
    for (char byte : fresh.clientName) EXPECT_EQ(byte, '\0');
}

// Get and Set: QV_Init with the code, QV_ConnectA with the handle's address, the fresh name and
// 0, then QV_DoActionA with the handle, the zeros, the action, the caller's own pointers and the
// pass-through value.
TEST_F(RequestTest, GetAndSetCallTheServiceWithTheDocumentedArguments) {
    for (const RequestCase& c : RequestCases) {
        SCOPED_TRACE(c.action);
        // Has to come before the reset: the disconnect of the previous round's connection would
        // otherwise be recorded first and shift the expected list of calls.
        Uninit();
        QVTest_Reset();
        // The client name is made from the tick count, so a fixed value makes the name at the
        // connect predictable.
        Platform::SetTickCount(0x1234ABCDu);
        QVTest_ScriptAnswer(QV_OK, "<answer/>", QVTEST_PROTOCOL_SIZE);
        const char request[] = "<device><network/></device>";
        char answer[64];
        uint32_t length = sizeof answer;
        ASSERT_EQ(c.send(request, answer, &length, -77), 0u);
        EXPECT_STREQ(answer, "<answer/>");
        // A delivered answer leaves the length at the buffer size, here 64, and does not report
        // the 9 characters written.
        EXPECT_EQ(length, sizeof answer);

        ASSERT_EQ(Functions(), (std::vector<int>{QVTEST_INIT, QVTEST_CONNECT, QVTEST_DO_ACTION}));
        std::vector<QVTestCall> calls = Calls();
        EXPECT_EQ(Text(calls[0].texts[0]), KLXQV_CLIENT_CODE);
        EXPECT_EQ(calls[0].numbers[0], 32);
        // The service is given the address of the connection's own member and writes the new
        // handle straight into it.
        EXPECT_EQ(calls[1].addresses[0], &TheServiceConnection().handle);
        EXPECT_EQ(Text(calls[1].texts[0]), "QVAPI_1234ABCD");
        EXPECT_EQ(calls[1].addresses[1], TheServiceConnection().clientName);
        EXPECT_EQ(calls[1].numbers[0], 0);
        ASSERT_NE(calls[1].handle, nullptr);

        const QVTestCall& action = calls[2];
        EXPECT_EQ(action.handle, calls[1].handle);
        EXPECT_EQ(Text(action.texts[0]), c.action);
        EXPECT_EQ(Text(action.texts[1]), request);
        EXPECT_EQ(action.addresses[1], request);  // the caller's text itself, not a copy
        EXPECT_EQ(action.addresses[2], answer);
        EXPECT_EQ(action.addresses[3], &length);
        EXPECT_EQ(action.numbers[0], 0);
        EXPECT_EQ(action.numbers[1], 0);
        // A negative number shows that the sign survives the way through. For this entry point the
        // pass-through value is numbers[2], with reserved arguments around it.
        EXPECT_EQ(action.numbers[2], -77);
        EXPECT_EQ(action.numbers[3], 0);
        EXPECT_EQ(action.lengthIn, sizeof answer);
    }
}

// The first text is a path and not XML, and the call still succeeds: the well-formed check made
// for Get and Set does not apply here. The scripted outcome means that no such file has to exist.
TEST_F(RequestTest, ConfigFromFileCallsTheServiceWithTheCallersTexts) {
    QVTest_ScriptAnswer(QV_OK, "<done/>", QVTEST_PROTOCOL_SIZE);
    const char first[] = "/etc/settings.xml";
    const char second[] = "/network";
    char answer[32];
    uint32_t length = sizeof answer;
    ASSERT_EQ(KLXQVConfigFromFileA(first, second, answer, &length, 12345), 0u);
    EXPECT_STREQ(answer, "<done/>");

    ASSERT_EQ(Functions(), (std::vector<int>{QVTEST_INIT, QVTEST_CONNECT, QVTEST_CONFIG_FROM_FILE}));
    QVTestCall config = LastOf(QVTEST_CONFIG_FROM_FILE);
    EXPECT_EQ(config.handle, LastOf(QVTEST_CONNECT).handle);
    EXPECT_EQ(config.addresses[0], first);
    EXPECT_EQ(config.addresses[1], second);
    EXPECT_EQ(config.addresses[2], answer);
    EXPECT_EQ(config.addresses[3], &length);
    EXPECT_EQ(Text(config.texts[0]), first);
    EXPECT_EQ(Text(config.texts[1]), second);
    // The configuration record has no reserved arguments, so its pass-through value is numbers[0]
    // instead of numbers[2].
    EXPECT_EQ(config.numbers[0], 12345);
    EXPECT_EQ(config.lengthIn, sizeof answer);
}

// Whatever the service leaves in the length variable reaches the caller: the ANSI forms make
// no size-needed code of their own.
TEST_F(RequestTest, AnsiFormsPassTheServicesResultAndSizeThrough) {
    const RequestCase all[] = {RequestCases[0], RequestCases[1], {"config", ConfigAsRequest}};
    for (const RequestCase& c : all) {
        SCOPED_TRACE(c.action);
        // With no answer text the buffer stays as it was, and the explicit size replaces the
        // length protocol: the length becomes 4096 although the buffer has 8 bytes.
        QVTest_ScriptAnswer(QV_E_MORE_DATA, nullptr, 4096);
        char answer[8] = "keep";
        uint32_t length = sizeof answer;
        EXPECT_EQ(c.send("<a/>", answer, &length, 0), QV_E_MORE_DATA);
        EXPECT_EQ(length, 4096u);
        EXPECT_STREQ(answer, "keep");
        // The second outcome pairs a code that the library does not define with a size below the
        // buffer's, to show that neither is translated or corrected.
        QVTest_ScriptAnswer(0x12345678u, nullptr, 3);
        // The first call left 4096 here; without setting it back, the next call would claim far
        // more room than the 8 bytes of answer.
        length = sizeof answer;
        EXPECT_EQ(c.send("<a/>", answer, &length, 0), 0x12345678u);
        EXPECT_EQ(length, 3u);
    }
}

TEST_F(RequestTest, NullArgumentsAndZeroLengthAreRefusedWithoutAnyServiceCall) {
    char answer[16] = "untouched";
    uint32_t length = sizeof answer;
    uint32_t zero = 0;
    struct Case {
        const char* what;
        uint32_t result;
    };
    // The calls run while this array is being filled, in the order written. They share one buffer
    // and its length variables, so the checks after the loop cover all of them together.
    const Case cases[] = {
        {"Get, null request", KLXQVGetA(nullptr, answer, &length, 0)},
        {"Get, null answer", KLXQVGetA("<a/>", nullptr, &length, 0)},
        {"Get, null length", KLXQVGetA("<a/>", answer, nullptr, 0)},
        {"Get, zero length", KLXQVGetA("<a/>", answer, &zero, 0)},
        {"Set, null request", KLXQVSetA(nullptr, answer, &length, 0)},
        {"Set, null answer", KLXQVSetA("<a/>", nullptr, &length, 0)},
        {"Set, null length", KLXQVSetA("<a/>", answer, nullptr, 0)},
        {"Set, zero length", KLXQVSetA("<a/>", answer, &zero, 0)},
        // The zero-length check comes first, so even a malformed request gets this code.
        {"Set, zero length, malformed", KLXQVSetA("<a", answer, &zero, 0)},
        {"config, null first", KLXQVConfigFromFileA(nullptr, "/", answer, &length, 0)},
        {"config, null second", KLXQVConfigFromFileA("f.xml", nullptr, answer, &length, 0)},
        {"config, null answer", KLXQVConfigFromFileA("f.xml", "/", nullptr, &length, 0)},
        {"config, null length", KLXQVConfigFromFileA("f.xml", "/", answer, nullptr, 0)},
        {"config, zero length", KLXQVConfigFromFileA("f.xml", "/", answer, &zero, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, KLXQV_INVALID_ARGUMENT) << c.what;
    // Not even QV_Init may be recorded: the arguments are checked before the library turns to the
    // service.
    EXPECT_EQ(QVTest_CallCount(), 0u);
    EXPECT_FALSE(TheServiceConnection().IsConnected());
    EXPECT_STREQ(answer, "untouched");
    EXPECT_EQ(length, sizeof answer);
    EXPECT_EQ(zero, 0u);
}

TEST_F(RequestTest, MalformedOrEmptyRequestIsRefusedBeforeAnyConnect) {
    // In order: empty, blanks only, text without an element, an unclosed element, a mismatched end
    // tag, an unquoted attribute value, and a declaration with no root element.
    const char* const requests[] = {"", "   ", "plain text", "<a>", "<a></b>", "<a x=1/>", "<?xml version=\"1.0\"?>"};
    for (const RequestCase& c : RequestCases) {
        for (const char* request : requests) {
            char answer[16] = "untouched";
            uint32_t length = sizeof answer;
            EXPECT_EQ(c.send(request, answer, &length, 0), KLXQV_REQUEST_REFUSED) << c.action << " '" << request << "'";
            EXPECT_STREQ(answer, "untouched");
            EXPECT_EQ(length, sizeof answer);
        }
    }
    EXPECT_EQ(QVTest_CallCount(), 0u);
    EXPECT_FALSE(TheServiceConnection().IsConnected());
}

// The request reaches the service as the caller wrote it: declaration, comments, CDATA and all.
TEST_F(RequestTest, AcceptedRequestIsPassedAsWritten) {
    const char* const requests[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device/>",
        "<!-- first --><device><![CDATA[<not markup>]]></device>",
        "<device a=\"1\" b='&amp;'>\r\n\t<x>t &lt; u</x>\r\n</device>\n",
        // The parser stops at the end of the root element: what follows is never read.
        "<device/><second/>",
    };
    for (const char* request : requests) {
        EXPECT_TRUE(IsWellFormedXml(request)) << request;
        // An empty answer still needs room for its NUL, so under the length protocol it is
        // delivered and the call succeeds.
        QVTest_ScriptAnswer(QV_OK, "", QVTEST_PROTOCOL_SIZE);
        char answer[16];
        uint32_t length = sizeof answer;
        ASSERT_EQ(KLXQVSetA(request, answer, &length, 0), 0u) << request;
        QVTestCall action = LastOf(QVTEST_DO_ACTION);
        // The equal address shows that the caller's buffer was passed on, and the equal text below
        // that it had not been altered by the time of the call.
        EXPECT_EQ(action.addresses[1], request);
        EXPECT_EQ(Text(action.texts[1]), request);
    }
}

// The check's document returns every block it took, whatever the parse gave; a parse that runs
// out of memory refuses the request like a malformed one, before any connect.
TEST_F(RequestTest, WellFormedCheckReleasesItsMemory) {
    // Taken as a baseline because other objects may hold blocks already; only a change from this
    // count would be a leak of the check.
    const uint32_t before = Platform::LiveBlocks();
    const char* const texts[] = {"<device><a x=\"1\">t</a></device>", "<device><a></device>", ""};
    for (const char* text : texts) {
        // The result is ignored on purpose. The three texts take the parser through a success, a
        // failure after elements were built, and an empty input.
        IsWellFormedXml(text);
        EXPECT_EQ(Platform::LiveBlocks(), before) << text;
    }
    Platform::RefuseBlockAllocation(1, true);
    char answer[16] = "untouched";
    uint32_t length = sizeof answer;
    EXPECT_EQ(KLXQVGetA("<device/>", answer, &length, 0), KLXQV_REQUEST_REFUSED);
    // At least one refusal must have been met; otherwise the refused request would say nothing
    // about running out of memory.
    const uint32_t refused = Platform::RefusedCount();
    Platform::AllowBlockAllocations();
    EXPECT_GE(refused, 1u);
    EXPECT_EQ(QVTest_CallCount(), 0u);
    EXPECT_EQ(Platform::LiveBlocks(), before);
}

TEST_F(RequestTest, WellFormedCheckLeavesTheTextAlone) {
    // A writable array with entities and a CDATA section: a parser working in place would
    // overwrite these, for instance by turning "&lt;" into "<". The copy taken next reveals such a
    // change.
    char text[] = "<a x=\"&lt;\">&amp;<![CDATA[z]]></a>";
    const std::string before = text;
    EXPECT_TRUE(IsWellFormedXml(text));
    EXPECT_EQ(before, text);
    EXPECT_FALSE(IsWellFormedXml(""));
}

// A refused connect: Get and Set hand on the service's code, the configuration-file operation
// reports 0xC16E0031. Nothing is sent; the next call tries again with a new name and QV_Init.
TEST_F(RequestTest, ConnectFailureCodes) {
    const RequestCase all[] = {RequestCases[0], RequestCases[1], {"config", ConfigAsRequest}};
    // Matched to the cases by index: the first two expect the service's code, the third the
    // library's own.
    const uint32_t expected[] = {ConnectFailure, ConnectFailure, KLXQV_REQUEST_REFUSED};
    uint32_t ticks = 100;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(all[i].action);
        QVTest_Reset();
        Platform::SetTickCount(ticks);
        // A null here leaves the handle variable alone; the test after this one covers a service
        // that writes to it.
        QVTest_FailNextConnect(ConnectFailure, nullptr);
        char answer[32] = "untouched";
        uint32_t length = sizeof answer;
        EXPECT_EQ(all[i].send("<a/>", answer, &length, 0), expected[i]);
        EXPECT_STREQ(answer, "untouched");
        EXPECT_EQ(length, sizeof answer);
        EXPECT_FALSE(TheServiceConnection().IsConnected());
        EXPECT_EQ(TheServiceConnection().GetHandle(), nullptr);
        EXPECT_EQ(Functions(), (std::vector<int>{QVTEST_INIT, QVTEST_CONNECT}));

        // One tick later is enough for a different name: 100 gives QVAPI_00000064 and 101 gives
        // QVAPI_00000065.
        Platform::SetTickCount(ticks + 1);
        QVTest_ScriptAnswer(QV_OK, "<ok/>", QVTEST_PROTOCOL_SIZE);
        EXPECT_EQ(all[i].send("<a/>", answer, &length, 0), 0u);
        EXPECT_STREQ(answer, "<ok/>");
        EXPECT_EQ(QVTest_CountOf(QVTEST_INIT), 2u);
        EXPECT_EQ(QVTest_CountOf(QVTEST_CONNECT), 2u);
        std::vector<QVTestCall> calls = Calls();
        // The records are init, connect, init, connect and then the operation, so the two names
        // are at indexes 1 and 3.
        EXPECT_NE(Text(calls[1].texts[0]), Text(calls[3].texts[0]));
        // The reset at the top of the loop clears only the service's side. Without this call the
        // library would still count itself connected, and the next round would skip the connect
        // that is meant to fail.
        Uninit();
        ticks += 100;
    }
}

// A service that writes into the handle variable and still fails must not leave the library
// believing it holds a connection: the next call connects again.
TEST_F(RequestTest, FailedConnectThatLeavesAHandleBehindIsNotTakenForAConnection) {
    // The service reports failure and yet leaves a non-null handle, so a library judging by the
    // handle alone would go on to use 0xBAD0.
    QVTest_FailNextConnect(ConnectFailure, reinterpret_cast<QVHANDLE>(0xBAD0));
    char answer[32];
    uint32_t length = sizeof answer;
    EXPECT_EQ(KLXQVGetA("<a/>", answer, &length, 0), ConnectFailure);
    EXPECT_EQ(TheServiceConnection().GetHandle(), nullptr);
    QVTest_ScriptAnswer(QV_OK, "<ok/>", QVTEST_PROTOCOL_SIZE);
    EXPECT_EQ(KLXQVGetA("<a/>", answer, &length, 0), 0u);
    EXPECT_EQ(QVTest_CountOf(QVTEST_CONNECT), 2u);
    // The successful request must carry the handle of the second connect, not the value left by
    // the first.
    EXPECT_NE(LastOf(QVTEST_DO_ACTION).handle, reinterpret_cast<QVHANDLE>(0xBAD0));
    Uninit();
    EXPECT_EQ(LastOf(QVTEST_DISCONNECT).result, QV_OK);
}

TEST_F(RequestTest, OneConnectServesManyOperationsAndEachAttemptInitialises) {
    // Two failed attempts, then one that holds for every operation after it.
    QVTest_FailNextConnect(ConnectFailure, nullptr);
    char answer[64];
    uint32_t length = sizeof answer;
    EXPECT_EQ(KLXQVGetA("<a/>", answer, &length, 0), ConnectFailure);
    // A scripted failure serves one connect only, so it has to be set again for the second
    // attempt.
    QVTest_FailNextConnect(ConnectFailure, nullptr);
    EXPECT_EQ(KLXQVConfigFromFileA("x", "/", answer, &length, 0), KLXQV_REQUEST_REFUSED);
    // Get, Set and the configuration-file operation draw on the same queue, so three equal
    // outcomes cover the three calls below.
    for (int i = 0; i < 3; ++i) QVTest_ScriptAnswer(QV_OK, "<ok/>", QVTEST_PROTOCOL_SIZE);
    EXPECT_EQ(KLXQVGetA("<a/>", answer, &length, 0), 0u);
    // The length needs no new value between these calls, since a delivered answer leaves it at 64.
    EXPECT_EQ(KLXQVSetA("<a/>", answer, &length, 0), 0u);
    EXPECT_EQ(KLXQVConfigFromFileA("x", "/", answer, &length, 0), 0u);
    // Three pairs of init and connect, one for each attempt, then three operations on the last
    // connection with no further init.
    EXPECT_EQ(Functions(), (std::vector<int>{QVTEST_INIT, QVTEST_CONNECT, QVTEST_INIT, QVTEST_CONNECT, QVTEST_INIT,
                                             QVTEST_CONNECT, QVTEST_DO_ACTION, QVTEST_DO_ACTION,
                                             QVTEST_CONFIG_FROM_FILE}));
    EXPECT_TRUE(TheServiceConnection().IsConnected());
}

TEST_F(RequestTest, UninitDisconnectsOnceAndTheNextOperationReconnectsUnderANewName) {
    Platform::SetTickCount(1);
    QVTest_ScriptAnswer(QV_OK, "<ok/>", QVTEST_PROTOCOL_SIZE);
    char answer[64];
    uint32_t length = sizeof answer;
    ASSERT_EQ(KLXQVGetA("<a/>", answer, &length, 0), 0u);
    // Kept aside because Uninit sets the connection's own handle back to null, and the disconnect
    // has to be compared with the old one.
    QVHANDLE first = LastOf(QVTEST_CONNECT).handle;

    Uninit();
    EXPECT_FALSE(TheServiceConnection().IsConnected());
    EXPECT_EQ(TheServiceConnection().GetHandle(), nullptr);
    EXPECT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 1u);
    EXPECT_EQ(LastOf(QVTEST_DISCONNECT).handle, first);
    Uninit();
    // The count stays at 1: the second Uninit finds no connection and does not give the same
    // handle back twice.
    EXPECT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 1u);

    Platform::SetTickCount(2);
    QVTest_ScriptAnswer(QV_OK, "<ok/>", QVTEST_PROTOCOL_SIZE);
    ASSERT_EQ(KLXQVSetA("<a/>", answer, &length, 0), 0u);
    EXPECT_EQ(QVTest_CountOf(QVTEST_CONNECT), 2u);
    EXPECT_EQ(QVTest_CountOf(QVTEST_INIT), 2u);
    EXPECT_EQ(Text(LastOf(QVTEST_CONNECT).texts[0]), "QVAPI_00000002");
    // The request after reconnecting must use the new handle, not the one already given back.
    EXPECT_EQ(LastOf(QVTEST_DO_ACTION).handle, LastOf(QVTEST_CONNECT).handle);
}

TEST_F(RequestTest, UninitWithoutAConnectionCallsNothing) {
    Uninit();
    Uninit();
    EXPECT_EQ(QVTest_CallCount(), 0u);
}

TEST_F(RequestTest, ClientNameIsQvapiAndTheTickCountInEightUpperCaseDigits) {
    struct Case {
        uint32_t ticks;
        const char* name;
    };
    // 255 shows the padding with zeros and the upper-case letters, 0 and 0xFFFFFFFF are the ends
    // of the range, and 0x00ABCDEF keeps its two leading zeros.
    const Case cases[] = {{255, "QVAPI_000000FF"}, {0, "QVAPI_00000000"}, {0xFFFFFFFFu, "QVAPI_FFFFFFFF"},
                          {0x00ABCDEFu, "QVAPI_00ABCDEF"}};
    for (const Case& c : cases) {
        // The name is made when connecting, so the old connection has to go before a new tick
        // count can show in it.
        Uninit();
        Platform::SetTickCount(c.ticks);
        QVTest_ScriptAnswer(QV_OK, "", QVTEST_PROTOCOL_SIZE);
        char answer[8];
        uint32_t length = sizeof answer;
        ASSERT_EQ(KLXQVGetA("<a/>", answer, &length, 0), 0u);
        EXPECT_STREQ(TheServiceConnection().clientName, c.name);
        // Six characters of prefix and eight digits make 14, without the NUL.
        EXPECT_EQ(std::strlen(TheServiceConnection().clientName), 14u);
        EXPECT_EQ(Text(LastOf(QVTEST_CONNECT).texts[0]), c.name);
    }
    // The real tick count gives a name of the same shape.
    Uninit();
    // Ends the fixed tick count. The value is then unknown, so only the length, the prefix and the
    // kind of digits can be checked.
    Platform::ClearTickCount();
    QVTest_ScriptAnswer(QV_OK, "", QVTEST_PROTOCOL_SIZE);
    char answer[8];
    uint32_t length = sizeof answer;
    ASSERT_EQ(KLXQVGetA("<a/>", answer, &length, 0), 0u);
    const std::string name = TheServiceConnection().clientName;
    ASSERT_EQ(name.size(), 14u);
    EXPECT_EQ(name.substr(0, 6), "QVAPI_");
    // The search starts at index 6, behind the prefix, whose letters are not all hexadecimal
    // digits; npos means that no other character was found.
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 6), std::string::npos) << name;
}

TEST_F(RequestTest, ClientCodeIsHandedOutOnlyIntoABufferLargeEnough) {
    const size_t codeLength = std::strlen(KLXQV_CLIENT_CODE);
    ASSERT_EQ(codeLength, 32u);
    // Large enough for the code, so the refusal below can only be due to the null buffer. The size
    // is left as it was.
    uint32_t size = 65;
    EXPECT_FALSE(GetClientCode(nullptr, &size));
    EXPECT_EQ(size, 65u);
    // One byte short of the 32 needed. The fill shows whether a refused call wrote part of the
    // code.
    char small[31];
    std::memset(small, 'x', sizeof small);
    size = 31;
    EXPECT_FALSE(GetClientCode(small, &size));
    EXPECT_EQ(size, 31u);
    EXPECT_EQ(small[0], 'x');

    char buffer[65];
    std::memset(buffer, 'x', sizeof buffer);
    size = sizeof buffer;
    ASSERT_TRUE(GetClientCode(buffer, &size));
    // The variable goes in as the capacity, 65, and comes back as the length of the code.
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(std::string(buffer, 32), KLXQV_CLIENT_CODE);
    // The whole rest of the buffer is zeroed, not just the byte after the code; the fill with 'x'
    // makes a byte left out visible.
    for (size_t i = 32; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '\0') << i;

    // A buffer of exactly 32 bytes is accepted, so there is no room for a NUL. The text has to be
    // compared by its count of 32, not read as a C string.
    char exact[32];
    size = sizeof exact;
    ASSERT_TRUE(GetClientCode(exact, &size));
    EXPECT_EQ(std::string(exact, 32), KLXQV_CLIENT_CODE);
}

// Without a script the calls reach the device store: the library's code is the one it expects.
TEST_F(RequestTest, TheStoreAcceptsTheLibrarysClientCode) {
    char answer[128];
    uint32_t length = sizeof answer;
    ASSERT_EQ(KLXQVSetA("<device><mode>eco</mode></device>", answer, &length, 0), 0u);
    EXPECT_STREQ(answer, "<result>ok</result>");
    // Restores the full capacity, so that the second call does not depend on what the first left
    // in the variable.
    length = sizeof answer;
    // The bare element asks for the device and comes back with the mode stored by the Set above,
    // so the order of the two calls matters.
    ASSERT_EQ(KLXQVGetA("<device/>", answer, &length, 0), 0u);
    EXPECT_STREQ(answer, "<device><mode>eco</mode></device>");
    EXPECT_EQ(LastOf(QVTEST_CONNECT).result, QV_OK);
}

}  // namespace
