// The common ground of the request interface tests: every test starts with no connection, a
// reset stand-in that records every call, no store file and the real tick count.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/KLXQVApi.h"
#include "api/ServiceConnection.h"
#include "platform/Platform.h"
#include "qvapi/QVAPITestControl.h"
#include "tests/support/Environment.h"

using namespace klxqv;

// Wide literals and strings of the export's own character type (wchar_t on Windows, char16_t
// elsewhere).
#if defined(_WIN32)
#define WIDE(text) L##text
#else
#define WIDE(text) u##text
#endif
typedef std::basic_string<KLXQVWideChar> WideString;

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVariable("QVAPI_STORE", nullptr);
        Uninit();
        QVTest_Reset();
        Platform::ClearTickCount();
    }
    void TearDown() override {
        Uninit();
        QVTest_StopRecording();
        Platform::ClearTickCount();
    }

    // The calls recorded since SetUp, in order.
    static std::vector<QVTestCall> Calls() {
        std::vector<QVTestCall> calls(QVTest_CallCount());
        for (uint32_t i = 0; i < calls.size(); ++i) QVTest_GetCall(i, &calls[i]);
        return calls;
    }
    // The functions of the recorded calls, in order.
    static std::vector<int> Functions() {
        std::vector<int> functions;
        for (const QVTestCall& call : Calls()) functions.push_back(call.function);
        return functions;
    }
    // The last recorded call of `function`; fails the test when there is none.
    static QVTestCall LastOf(int function) {
        QVTestCall found = {};
        for (const QVTestCall& call : Calls()) {
            if (call.function == function) found = call;
        }
        EXPECT_EQ(found.function, function) << "no call of " << function << " was recorded";
        return found;
    }
    static std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }
};
