// A reset stand-in with one open connection, and helpers that call its entry points as a
// client does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "qvapi/QVAPI.h"
#include "qvapi/QVAPITestControl.h"
#include "tests/support/Environment.h"
#include "tests/support/Files.h"

struct Reply {
    uint32_t result;
    std::string answer;
};

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVariable("QVAPI_STORE", nullptr);
        QVTest_Reset();
        QVTest_StopRecording();
        ASSERT_EQ(Connect(), QV_OK);
    }
    void TearDown() override {
        SetVariable("QVAPI_STORE", nullptr);
        QVTest_Reset();
        QVTest_StopRecording();
    }

    // QV_Init with the expected code and QV_ConnectA; the handle lands in `handle`.
    uint32_t Connect() {
        QV_Init(KLXQV_CLIENT_CODE, 32);
        return QV_ConnectA(&handle, "QVAPI_00000001", 0);
    }
    Reply Action(const char* action, const char* request, uint32_t size = 4096) {
        std::string buffer(size, '\0');
        uint32_t length = size;
        Reply reply;
        reply.result = QV_DoActionA(handle, 0, action, request, &buffer[0], &length, 0, 0, 0);
        reply.answer = buffer.c_str();
        return reply;
    }
    Reply Set(const char* request) { return Action("Set", request); }
    Reply Get(const char* request, uint32_t size = 4096) { return Action("Get", request, size); }
    Reply Config(const char* path, const char* where) {
        char buffer[256] = "";
        uint32_t length = sizeof buffer;
        Reply reply;
        reply.result = QV_DoConfigFromFileA(handle, path, where, buffer, &length, 0);
        reply.answer = buffer;
        return reply;
    }
    // The whole store (a Get of its root without children), or "" when it is empty.
    std::string Store(const char* root = "device") {
        std::string request = std::string("<") + root + "/>";
        Reply reply = Get(request.c_str());
        EXPECT_EQ(reply.result, QV_OK);
        return reply.answer == request ? "" : reply.answer;
    }

    QVHANDLE handle = nullptr;
};

// A stand-in whose store may live in the file store.xml of a folder of the test's own.
class StoreFileFixture : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        ASSERT_FALSE(folder.path.empty());
        storePath = folder.File("store.xml");
    }
    // As a new process would: the store in memory forgotten, QVAPI_STORE set, a new connect.
    uint32_t Reconnect(const std::string& path) {
        QVTest_Reset();
        QVTest_StopRecording();
        SetVariable("QVAPI_STORE", path.c_str());
        return Connect();
    }
    TemporaryFolder folder;
    std::string storePath;
};
