// Loads KLXQVApi.dll at run time, as a Windows program or a Java VM does, calls its exports
// through the __stdcall signatures of KLXQVApi.h, and unloads it again. The stand-in service
// (QVAPI.dll, linked to this test and so loaded for its whole run) records what the library
// did, so the teardown at unload can be seen.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "api/KLXQVApi.h"
#include "qvapi/QVAPITestControl.h"

namespace {

typedef uint32_t(__stdcall* RequestA)(const char*, char*, uint32_t*, int32_t);
typedef uint32_t(__stdcall* RequestW)(const KLXQVWideChar*, KLXQVWideChar*, uint32_t*, int32_t);
typedef uint32_t(__stdcall* ConfigA)(const char*, const char*, char*, uint32_t*, int32_t);
typedef uint32_t(__stdcall* ConfigW)(const KLXQVWideChar*, const KLXQVWideChar*, KLXQVWideChar*, uint32_t*,
                                     int32_t);
typedef void(__stdcall* UninitFunction)(void);

const wchar_t* const kLibrary = L"KLXQVApi.dll";

// One run-time load of the library; FreeLibrary at the latest when it goes out of scope.
class LoadedLibrary {
public:
    LoadedLibrary() : module_(LoadLibraryW(kLibrary)) {}
    ~LoadedLibrary() { Unload(); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    void Unload() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }
    template <typename Function>
    Function Get(const char* name) const {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }
    // Connects by sending one well-formed Get; the stand-in answers from a script.
    uint32_t Connect() const {
        RequestA get = Get<RequestA>("KLXQVGetA");
        if (get == nullptr) return 0xFFFFFFFFu;
        QVTest_ScriptAnswer(QV_OK, "<a/>", QVTEST_PROTOCOL_SIZE);
        char answer[64] = {};
        uint32_t length = sizeof answer;
        return get("<a/>", answer, &length, 0);
    }

private:
    HMODULE module_;
};

class DllLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library must not be loaded by anyone else, or FreeLibrary would not unload it.
        ASSERT_EQ(GetModuleHandleW(kLibrary), nullptr);
        QVTest_Reset();
    }
    void TearDown() override { QVTest_Reset(); }

    static QVTestCall LastCallOf(int function) {
        QVTestCall call;
        std::memset(&call, 0, sizeof call);
        for (uint32_t i = QVTest_CallCount(); i-- > 0;) {
            if (QVTest_GetCall(i, &call) && call.function == function) return call;
        }
        std::memset(&call, 0, sizeof call);
        return call;
    }
};

TEST_F(DllLoadTest, UnloadDisconnectsTheHeldHandle) {
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    // Loading connects nothing.
    EXPECT_EQ(QVTest_CallCount(), 0u);

    ASSERT_EQ(library.Connect(), KLXQV_OK);
    ASSERT_EQ(QVTest_CountOf(QVTEST_CONNECT), 1u);
    QVHANDLE handle = LastCallOf(QVTEST_CONNECT).handle;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 0u);

    library.Unload();
    EXPECT_EQ(GetModuleHandleW(kLibrary), nullptr) << "FreeLibrary did not unload the library";
    ASSERT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 1u);
    QVTestCall disconnect = LastCallOf(QVTEST_DISCONNECT);
    EXPECT_EQ(disconnect.handle, handle);
    EXPECT_EQ(disconnect.result, QV_OK);
}

// Unloading without a held handle sends nothing to the service.
TEST_F(DllLoadTest, UnloadWithoutConnectionOrAfterUninitSendsNothing) {
    {
        LoadedLibrary library;
        ASSERT_TRUE(library.Loaded());
    }
    EXPECT_EQ(QVTest_CallCount(), 0u);

    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    ASSERT_EQ(library.Connect(), KLXQV_OK);
    UninitFunction uninit = library.Get<UninitFunction>("Uninit");
    ASSERT_NE(uninit, nullptr);
    uninit();
    EXPECT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 1u);
    library.Unload();
    EXPECT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), 1u) << "the unload disconnected a second time";
}

// Each load constructs a fresh connection object: a reloaded library connects anew.
TEST_F(DllLoadTest, ReloadedLibraryConnectsAnew) {
    for (int round = 1; round <= 2; ++round) {
        LoadedLibrary library;
        ASSERT_TRUE(library.Loaded());
        ASSERT_EQ(library.Connect(), KLXQV_OK);
        EXPECT_EQ(QVTest_CountOf(QVTEST_CONNECT), uint32_t(round));
        library.Unload();
        EXPECT_EQ(QVTest_CountOf(QVTEST_DISCONNECT), uint32_t(round));
    }
}

// Every C export is found under its undecorated name and called as __stdcall: the argument
// check answers without reaching the service, and a caller/callee mismatch of the calling
// convention would leave the stack unbalanced here.
TEST_F(DllLoadTest, ExportsAnswerThroughTheirStdcallSignatures) {
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    char answer[8] = {};
    KLXQVWideChar wideAnswer[8] = {};
    uint32_t zero = 0;
    static const char* const requestA[] = {"KLXQVGetA", "KLXQVSetA"};
    for (const char* name : requestA) {
        RequestA function = library.Get<RequestA>(name);
        ASSERT_NE(function, nullptr) << name;
        EXPECT_EQ(function("<a/>", answer, &zero, 7), KLXQV_INVALID_ARGUMENT) << name;
        EXPECT_EQ(function("<a/>", answer, nullptr, 7), KLXQV_INVALID_ARGUMENT) << name;
    }
    static const char* const requestW[] = {"KLXQVGetW", "KLXQVSetW"};
    for (const char* name : requestW) {
        RequestW function = library.Get<RequestW>(name);
        ASSERT_NE(function, nullptr) << name;
        EXPECT_EQ(function(L"<a/>", wideAnswer, &zero, 7), KLXQV_INVALID_ARGUMENT) << name;
        EXPECT_EQ(function(nullptr, wideAnswer, &zero, 7), KLXQV_INVALID_ARGUMENT) << name;
    }
    ConfigA configA = library.Get<ConfigA>("KLXQVConfigFromFileA");
    ASSERT_NE(configA, nullptr);
    EXPECT_EQ(configA("a.xml", "/", answer, &zero, 7), KLXQV_INVALID_ARGUMENT);
    ConfigW configW = library.Get<ConfigW>("KLXQVConfigFromFileW");
    ASSERT_NE(configW, nullptr);
    EXPECT_EQ(configW(L"a.xml", L"/", wideAnswer, &zero, 7), KLXQV_INVALID_ARGUMENT);
    EXPECT_NE(library.Get<UninitFunction>("Uninit"), nullptr);
    EXPECT_EQ(QVTest_CallCount(), 0u);

    // The decorated C names are not exported.
    EXPECT_EQ(library.Get<RequestA>("KLXQVGetA@16"), nullptr);
    EXPECT_EQ(library.Get<RequestA>("_KLXQVGetA@16"), nullptr);
}

// A wide request goes all the way through the loaded library: UTF-16 in, UTF-16 answer out.
TEST_F(DllLoadTest, WideGetRoundTrip) {
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    RequestW get = library.Get<RequestW>("KLXQVGetW");
    ASSERT_NE(get, nullptr);
    QVTest_ScriptAnswer(QV_OK, "<answer>42</answer>", QVTEST_PROTOCOL_SIZE);
    KLXQVWideChar answer[32];
    std::memset(answer, 0x55, sizeof answer);
    uint32_t length = 32;
    ASSERT_EQ(get(L"<request><value/></request>", answer, &length, 3), KLXQV_OK);
    EXPECT_STREQ(answer, L"<answer>42</answer>");
    EXPECT_EQ(length, 32u);
    QVTestCall action = LastCallOf(QVTEST_DO_ACTION);
    ASSERT_EQ(action.function, QVTEST_DO_ACTION);
    EXPECT_STREQ(action.texts[0], "Get");
    EXPECT_STREQ(action.texts[1], "<request><value/></request>");
    EXPECT_EQ(action.numbers[2], 3);
}

}  // namespace
