// The stand-in's test control: records, scripts and the connect failure.
#include "tests/qvapi/StandInFixture.h"

namespace {

// Each test starts from a reset control, makes QV_ calls directly, and then reads the records back
// by index or checks what a queued script or connect failure did to the results. The control's
// state is global to the process, so SetUp and TearDown both clear it; otherwise one test's calls
// would shift the indexes of the next.
class TestControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null value removes the variable, so a store path inherited from the environment cannot
        // reach these tests.
        SetVariable("QVAPI_STORE", nullptr);
        // The tests rely on recording being on and index 0 being free after this call, although
        // the previous TearDown stopped recording.
        QVTest_Reset();
    }
    void TearDown() override {
        // Reset is needed besides StopRecording, which on its own leaves queued scripts pending.
        QVTest_Reset();
        QVTest_StopRecording();
    }
    // Returns a copy of one record. The helper returns a value, so it cannot use ASSERT; a missing
    // index is reported as a failure and the caller goes on with a zeroed record.
    static QVTestCall Call(uint32_t index) {
        QVTestCall call = {};
        EXPECT_TRUE(QVTest_GetCall(index, &call)) << index;
        return call;
    }
};

TEST_F(TestControlTest, RecordsEveryCallWithItsArgumentsInOrder) {
    // The two literals join into one string, so the array continues past the client code. A
    // recorder that copied up to the terminator instead of stopping at the 32 bytes passed below
    // would include the tail.
    const char code[] = KLXQV_CLIENT_CODE "tail that is not part of the code";
    EXPECT_EQ(QV_Init(code, 32), QV_OK);
    QVHANDLE handle = nullptr;
    const char name[] = "QVAPI_0000ABCD";
    ASSERT_EQ(QV_ConnectA(&handle, name, 3), QV_OK);
    const char request[] = "<device/>";
    char answer[64];
    uint32_t length = sizeof answer;
    // The trailing numbers differ from each other and from the 1 in front, so swapped fields would
    // show; -5 also shows that the sign is kept.
    EXPECT_EQ(QV_DoActionA(handle, 1, "Get", request, answer, &length, 2, -5, 4), QV_OK);
    uint32_t small = 2;
    // The file cannot be read, so that is the error expected here, not one about the 2-byte
    // buffer. The failed call still takes a record, at index 3.
    EXPECT_EQ(QV_DoConfigFromFileA(handle, "a.xml", "/x", answer, &small, 9), QV_E_FILE_NOT_READ);
    EXPECT_EQ(QV_Disconnect(handle), QV_OK);

    // Stops the test on a wrong count, since the fixed indexes 0 to 4 below would then name the
    // wrong calls.
    ASSERT_EQ(QVTest_CallCount(), 5u);
    QVTestCall init = Call(0);
    EXPECT_EQ(init.function, QVTEST_INIT);
    EXPECT_STREQ(init.texts[0], KLXQV_CLIENT_CODE);  // only `length` bytes are the code
    // Texts are compared by content, addresses by identity: the record holds the very pointer the
    // caller passed.
    EXPECT_EQ(init.addresses[0], code);
    EXPECT_EQ(init.numbers[0], 32);

    QVTestCall connect = Call(1);
    EXPECT_EQ(connect.function, QVTEST_CONNECT);
    EXPECT_STREQ(connect.texts[0], name);
    EXPECT_EQ(connect.addresses[0], &handle);
    EXPECT_EQ(connect.addresses[1], name);
    EXPECT_EQ(connect.numbers[0], 3);
    // The variable was null on entry, so the record must hold the handle that the call produced.
    EXPECT_EQ(connect.handle, handle);
    EXPECT_EQ(connect.result, QV_OK);

    QVTestCall action = Call(2);
    EXPECT_EQ(action.function, QVTEST_DO_ACTION);
    EXPECT_EQ(action.handle, handle);
    EXPECT_STREQ(action.texts[0], "Get");
    EXPECT_STREQ(action.texts[1], request);
    EXPECT_EQ(action.addresses[1], request);
    EXPECT_EQ(action.addresses[2], answer);
    EXPECT_EQ(action.addresses[3], &length);
    EXPECT_EQ(action.numbers[0], 1);
    EXPECT_EQ(action.numbers[1], 2);
    EXPECT_EQ(action.numbers[2], -5);
    EXPECT_EQ(action.numbers[3], 4);
    EXPECT_EQ(action.lengthIn, sizeof answer);
    // A Get that succeeds leaves the length at the buffer's capacity, so 64 is recorded both
    // before and after the call.
    EXPECT_EQ(action.lengthOut, sizeof answer);

    QVTestCall config = Call(3);
    EXPECT_EQ(config.function, QVTEST_CONFIG_FROM_FILE);
    EXPECT_STREQ(config.texts[0], "a.xml");
    EXPECT_STREQ(config.texts[1], "/x");
    EXPECT_EQ(config.addresses[3], &small);
    EXPECT_EQ(config.numbers[0], 9);
    EXPECT_EQ(config.lengthIn, 2u);
    EXPECT_EQ(config.result, QV_E_FILE_NOT_READ);

    QVTestCall disconnect = Call(4);
    EXPECT_EQ(disconnect.function, QVTEST_DISCONNECT);
    EXPECT_EQ(disconnect.handle, handle);

    EXPECT_EQ(QVTest_CountOf(QVTEST_DO_ACTION), 1u);
    QVTestCall none;
    // Index 5 is one past the last of the five records. The next line uses a valid index, so only
    // the null destination can make it fail.
    EXPECT_FALSE(QVTest_GetCall(5, &none));
    EXPECT_FALSE(QVTest_GetCall(0, nullptr));
}

TEST_F(TestControlTest, NullTextsAreRecordedAsNull) {
    char answer[8];
    uint32_t length = sizeof answer;
    // There is no Init or connect first, so this refused call is record 0 and the next one is
    // record 1.
    EXPECT_EQ(QV_DoActionA(nullptr, 0, nullptr, nullptr, answer, &length, 0, 0, 0), QV_E_INVALID_ARGUMENT);
    EXPECT_EQ(QV_DoConfigFromFileA(nullptr, nullptr, nullptr, nullptr, nullptr, 0), QV_E_INVALID_ARGUMENT);
    QVTestCall action = Call(0);
    EXPECT_EQ(action.texts[0], nullptr);
    EXPECT_EQ(action.texts[1], nullptr);
    QVTestCall config = Call(1);
    EXPECT_EQ(config.texts[0], nullptr);
    // The length pointer was null here, so there was nothing to read; both lengths are recorded as
    // 0.
    EXPECT_EQ(config.lengthIn, 0u);
    EXPECT_EQ(config.lengthOut, 0u);
}

// Scripts serve the request calls in order, in place of the store and before any check.
TEST_F(TestControlTest, ScriptsAnswerInTheOrderQueued) {
    // Each script has its own result code, so the code a call returns tells which script served
    // it.
    QVTest_ScriptAnswer(0x11u, "first", QVTEST_PROTOCOL_SIZE);
    QVTest_ScriptAnswer(0x22u, "second answer", QVTEST_PROTOCOL_SIZE);
    QVTest_ScriptAnswer(0x33u, "third", 1000);
    QVTest_ScriptAnswer(0x44u, nullptr, QVTEST_PROTOCOL_SIZE);
    EXPECT_EQ(QVTest_PendingScripts(), 4u);

    char answer[8] = "";
    uint32_t length = sizeof answer;
    // The null handle, the unknown action and the malformed request would each be a reason to
    // refuse; the scripted result shows that none was looked at.
    EXPECT_EQ(QV_DoActionA(nullptr, 0, "Any", "not even XML", answer, &length, 0, 0, 0), 0x11u);
    EXPECT_STREQ(answer, "first");
    // "first" takes 6 bytes with its terminator and fits in 8; the length stays 8 and is not
    // lowered to 6.
    EXPECT_EQ(length, sizeof answer);
    // Too long for the buffer: the protocol applies.
    EXPECT_EQ(QV_DoConfigFromFileA(nullptr, "f", "s", answer, &length, 0), QV_E_MORE_DATA);
    // 13 characters and the terminator make 14, more than the 8 available, so the buffer keeps
    // "first". The script is used up all the same: the next call gets 0x33, not 0x22.
    EXPECT_EQ(length, sizeof "second answer");
    EXPECT_STREQ(answer, "first");
    // A scripted size is reported as it stands.
    length = sizeof answer;
    EXPECT_EQ(QV_DoActionA(nullptr, 0, "Get", "<a/>", answer, &length, 0, 0, 0), 0x33u);
    EXPECT_STREQ(answer, "third");
    // 1000 is reported although the buffer has 8 bytes and "third" was copied whole.
    EXPECT_EQ(length, 1000u);
    // No answer: the buffer and the length stay.
    length = sizeof answer;
    EXPECT_EQ(QV_DoActionA(nullptr, 0, "Get", "<a/>", answer, &length, 0, 0, 0), 0x44u);
    EXPECT_STREQ(answer, "third");
    EXPECT_EQ(length, sizeof answer);
    EXPECT_EQ(QVTest_PendingScripts(), 0u);
    // With the scripts used up the store serves again.
    EXPECT_EQ(QV_DoActionA(nullptr, 0, "Get", "<a/>", answer, &length, 0, 0, 0), QV_E_UNKNOWN_HANDLE);
}

TEST_F(TestControlTest, NextConnectFailsOnceAndMayLeaveAValue) {
    QV_Init(KLXQV_CLIENT_CODE, 32);
    // The handle value is made up and serves only for comparison; no call is made with it.
    QVTest_FailNextConnect(0x8000FFFFu, reinterpret_cast<QVHANDLE>(0x4242));
    QVHANDLE handle = nullptr;
    EXPECT_EQ(QV_ConnectA(&handle, "n", 0), 0x8000FFFFu);
    EXPECT_EQ(handle, reinterpret_cast<QVHANDLE>(0x4242));
    // Index 1, because QV_Init took index 0. The record stays null even though the caller's
    // variable received 0x4242.
    EXPECT_EQ(Call(1).handle, nullptr) << "a failed connect records no handle";
    QVTest_FailNextConnect(0x8000FFFEu, nullptr);
    // Clears the 0x4242 left by the first failure, which would otherwise make the null check below
    // meaningless.
    handle = nullptr;
    EXPECT_EQ(QV_ConnectA(&handle, "n", 0), 0x8000FFFEu);
    EXPECT_EQ(handle, nullptr);
    // No failure is queued now: each of the two served exactly one connect.
    EXPECT_EQ(QV_ConnectA(&handle, "n", 0), QV_OK);
    EXPECT_NE(handle, nullptr);
}

TEST_F(TestControlTest, ResetForgetsEverythingAndStopRecordingKeepsScripts) {
    QV_Init(KLXQV_CLIENT_CODE, 32);
    QVHANDLE handle = nullptr;
    ASSERT_EQ(QV_ConnectA(&handle, "n", 0), QV_OK);
    char answer[64];
    uint32_t length = sizeof answer;
    // Puts an element in the store, so that the empty answer after the reset proves something.
    ASSERT_EQ(QV_DoActionA(handle, 0, "Set", "<device><a/></device>", answer, &length, 0, 0, 0), QV_OK);
    // The script and the connect failure are queued only after the connect and the Set, which
    // would otherwise use them up.
    QVTest_ScriptAnswer(1, "x", QVTEST_PROTOCOL_SIZE);
    QVTest_FailNextConnect(5, nullptr);

    QVTest_Reset();
    EXPECT_EQ(QVTest_CallCount(), 0u);
    EXPECT_EQ(QVTest_PendingScripts(), 0u);
    EXPECT_EQ(QV_Disconnect(handle), QV_E_UNKNOWN_HANDLE) << "every connection is closed";
    QVHANDLE again = nullptr;
    EXPECT_EQ(QV_ConnectA(&again, "n", 0), QV_E_CLIENT_REFUSED) << "the client code is forgotten";
    QV_Init(KLXQV_CLIENT_CODE, 32);
    ASSERT_EQ(QV_ConnectA(&again, "n", 0), QV_OK) << "no connect failure is left over";
    length = sizeof answer;
    // Had the element survived the reset, the answer would contain it instead of the bare device.
    ASSERT_EQ(QV_DoActionA(again, 0, "Get", "<device/>", answer, &length, 0, 0, 0), QV_OK);
    EXPECT_STREQ(answer, "<device/>") << "the store is empty";

    QVTest_ScriptAnswer(7, "y", QVTEST_PROTOCOL_SIZE);
    QVTest_StopRecording();
    EXPECT_EQ(QVTest_CallCount(), 0u);
    EXPECT_EQ(QVTest_PendingScripts(), 1u);
    // Disconnect is not a request call, so the pending script does not answer it.
    EXPECT_EQ(QV_Disconnect(again), QV_OK);
    EXPECT_EQ(QVTest_CallCount(), 0u) << "nothing is recorded any more";
}

}  // namespace
