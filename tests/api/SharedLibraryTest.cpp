// The shared library as a user's program sees it: loaded with dlopen, its seven operations
// found by name, and a handle still held closed when it is unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "api/KLXQVApi.h"
#include "qvapi/QVAPITestControl.h"

// Apart from the header check, each test opens the library through Load, reaches its functions by
// dlsym alone and then asks the recorder which calls arrived. The recorder is called directly and
// not through the library handle, so its counts can still be read after Unload. SetUp resets it
// before each test, and TearDown closes a library that the test left open.
extern "C" int HeaderOperationsFromC(void);

namespace {

typedef uint32_t (*AnsiOperation)(const char*, char*, uint32_t*, int32_t);

const char* const Operations[] = {"KLXQVGetA", "KLXQVGetW", "KLXQVSetA", "KLXQVSetW",
                                  "KLXQVConfigFromFileA", "KLXQVConfigFromFileW", "Uninit"};

// Inner functions of the library, which must stay out of its symbol table.
const char* const InnerNames[] = {"_Z15EnsureConnectedv", "_Z15IsWellFormedXmlPKc", "_Z13GetClientCodePcPj",
                                  "_Z20TheServiceConnectionv", "_Z17DisconnectServicev"};

class SharedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { QVTest_Reset(); }
    void TearDown() override {
        if (library != nullptr) dlclose(library);
        QVTest_StopRecording();
    }
    void Load() {
        // RTLD_NOW resolves the library's function references here, so an unresolved one fails
        // this call and not a later step of the test.
        library = dlopen(KLXQVAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    void Unload() {
        ASSERT_EQ(dlclose(library), 0);
        // Tells TearDown that the library is already closed; otherwise it would call dlclose a
        // second time on the same handle.
        library = nullptr;
    }
    void* library = nullptr;
};

TEST_F(SharedLibraryTest, HeaderCompilesAsC) { EXPECT_EQ(HeaderOperationsFromC(), 7); }

TEST_F(SharedLibraryTest, ExportsTheOperationsAndHidesItsInnerFunctions) {
    Load();
    for (const char* name : Operations) EXPECT_NE(dlsym(library, name), nullptr) << name;
    for (const char* name : InnerNames) EXPECT_EQ(dlsym(library, name), nullptr) << name;
}

TEST_F(SharedLibraryTest, LoadingAloneCallsNothing) {
    Load();
    Unload();
    EXPECT_EQ(QVTest_CallCount(), 0u);
}

TEST_F(SharedLibraryTest, UnloadClosesAHeldHandle) {
    Load();
    AnsiOperation get = reinterpret_cast<AnsiOperation>(dlsym(library, "KLXQVGetA"));
    ASSERT_NE(get, nullptr);
    char answer[64];
    uint32_t length = sizeof answer;
    ASSERT_EQ(get("<device/>", answer, &length, 0), 0u);
    ASSERT_EQ(QVTest_CountOf(QVTEST_CONNECT), 1u);
    QVTestCall connect = {};
    // Index 1 is the second recorded call, so exactly one other call must come before the connect.
    ASSERT_TRUE(QVTest_GetCall(1, &connect));
    ASSERT_EQ(connect.function, QVTEST_CONNECT);
    EXPECT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 0u);

    Unload();
    ASSERT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 1u);
    QVTestCall disconnect = {};
    // The count of 1 asserted above keeps this index from wrapping below zero, and the disconnect
    // must be the very last call recorded.
    ASSERT_TRUE(QVTest_GetCall(QVTest_CallCount() - 1, &disconnect));
    EXPECT_EQ(disconnect.function, QVTEST_DISCONNECT);
    EXPECT_EQ(disconnect.handle, connect.handle);
    EXPECT_EQ(disconnect.result, QV_OK);
}

TEST_F(SharedLibraryTest, UnloadAfterUninitClosesNothingTwice) {
    Load();
    AnsiOperation set = reinterpret_cast<AnsiOperation>(dlsym(library, "KLXQVSetA"));
    void (*uninit)() = reinterpret_cast<void (*)()>(dlsym(library, "Uninit"));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(uninit, nullptr);
    char answer[64];
    uint32_t length = sizeof answer;
    ASSERT_EQ(set("<device><a>1</a></device>", answer, &length, 0), 0u);
    uninit();
    Unload();
    // Uninit and the unload together must close the single connection once; a second close would
    // make this 2.
    EXPECT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 1u);
}

}  // namespace
