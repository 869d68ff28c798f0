// The device store behind the stand-in's entry points: the client check, handles, Set, Get,
// configuration files and the length protocol. No store file here (see StoreFileTest.cpp).
#include "tests/qvapi/StandInFixture.h"

namespace {

// The answers are compared with this text byte for byte, so it is written compactly, just as a Get
// returns it. `host` stands under both `network` and `backup`, so that a search at any depth finds
// two elements, and `mode` gives the attribute conditions something to match.
const char Seed[] =
    "<device><network mode=\"dhcp\"><host>alpha</host><port>8080</port></network>"
    "<display>on</display><backup><host>beta</host></backup></device>";

// SetUp of the base has already sent the expected code and opened a connection, so a test that
// needs a client not yet admitted must call QVTest_Reset first.
class ConnectTest : public StandInTest {};

TEST_F(ConnectTest, OnlyTheLatestInitWithTheExpectedCodeAdmitsAClient) {
    const std::string code = KLXQV_CLIENT_CODE;
    std::string wrong = code;
    // Swapping in 'B' where the character is 'A', and 'A' otherwise, makes the copy differ
    // whatever the code holds, while its length stays the same.
    wrong[5] = wrong[5] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        const char* first;   // the code of a first QV_Init, or null for none
        uint32_t firstLength;
        const char* second;  // the code of a second QV_Init, or null for none
        uint32_t secondLength;
        // The result of QV_ConnectA, not of QV_Init: each QV_Init in the table returns QV_OK, even
        // with a wrong code, and the refusal shows only at the connect.
        uint32_t expected;
    };
    // The short case passes the same pointer with length 31, so only the length can cause its
    // refusal. The last two rows hold the same codes in opposite order, which shows that a later
    // QV_Init replaces the verdict of an earlier one in both directions.
    const Case cases[] = {
        {"no QV_Init", nullptr, 0, nullptr, 0, QV_E_CLIENT_REFUSED},
        {"the expected code", code.c_str(), 32, nullptr, 0, QV_OK},
        {"a wrong code", wrong.c_str(), 32, nullptr, 0, QV_E_CLIENT_REFUSED},
        {"the code cut short", code.c_str(), 31, nullptr, 0, QV_E_CLIENT_REFUSED},
        {"right, then wrong", code.c_str(), 32, wrong.c_str(), 32, QV_E_CLIENT_REFUSED},
        {"wrong, then right", wrong.c_str(), 32, code.c_str(), 32, QV_OK},
    };
    for (const Case& c : cases) {
        // Without a reset for each case the QV_Init of SetUp or of the case before would still
        // count, and the row with no QV_Init at all would connect.
        QVTest_Reset();
        if (c.first != nullptr) {
            EXPECT_EQ(QV_Init(c.first, c.firstLength), QV_OK) << c.what;
        }
        if (c.second != nullptr) {
            EXPECT_EQ(QV_Init(c.second, c.secondLength), QV_OK) << c.what;
        }
        QVHANDLE got = reinterpret_cast<QVHANDLE>(0x77);
        EXPECT_EQ(QV_ConnectA(&got, "QVAPI_00000001", 0), c.expected) << c.what;
        if (c.expected == QV_OK) {
            EXPECT_NE(got, nullptr) << c.what;
            EXPECT_NE(got, reinterpret_cast<QVHANDLE>(0x77)) << c.what;
        } else {
            EXPECT_EQ(got, reinterpret_cast<QVHANDLE>(0x77)) << c.what << ": a refused connect leaves the handle";
        }
    }
    QVTest_Reset();
    EXPECT_EQ(QV_Init(nullptr, 32), QV_E_INVALID_ARGUMENT);
    QVHANDLE got = nullptr;
    EXPECT_EQ(QV_ConnectA(&got, "QVAPI_00000001", 0), QV_E_CLIENT_REFUSED);
    // No client is admitted at this point, yet the null handle pointer is what gets reported: the
    // argument is checked ahead of the client code.
    EXPECT_EQ(QV_ConnectA(nullptr, "QVAPI_00000001", 0), QV_E_INVALID_ARGUMENT);
}

TEST_F(ConnectTest, EveryCallWithAnUnknownHandleFails) {
    QVHANDLE open = handle;
    QVHANDLE second = nullptr;
    ASSERT_EQ(QV_ConnectA(&second, "QVAPI_00000002", 0), QV_OK);
    EXPECT_NE(second, open);
    ASSERT_EQ(QV_Disconnect(second), QV_OK);

    // Three kinds of unknown handle: null, a value assumed never to be given out, and one that was
    // valid until it was disconnected just above.
    const QVHANDLE unknown[] = {nullptr, reinterpret_cast<QVHANDLE>(0x1), second};
    for (QVHANDLE bad : unknown) {
        // The helpers Get, Set and Config send the fixture's `handle`, so the bad value has to be
        // put there; `open` keeps the good one for later.
        handle = bad;
        EXPECT_EQ(Get("<device/>").result, QV_E_UNKNOWN_HANDLE);
        EXPECT_EQ(Set("<device/>").result, QV_E_UNKNOWN_HANDLE);
        // The file does not exist either, so this result also shows that the handle is checked
        // before the file is read.
        EXPECT_EQ(Config("/nonexistent.xml", "/").result, QV_E_UNKNOWN_HANDLE);
        EXPECT_EQ(QV_Disconnect(bad), QV_E_UNKNOWN_HANDLE);
    }
    // The first connection must have survived both the closing of the second and all the failed
    // calls. Closing it twice then shows that a handle is forgotten at its first disconnect.
    handle = open;
    EXPECT_EQ(Set("<device><a/></device>").result, QV_OK);
    EXPECT_EQ(QV_Disconnect(open), QV_OK);
    EXPECT_EQ(QV_Disconnect(open), QV_E_UNKNOWN_HANDLE);
}

class StoreTest : public StandInTest {};

// Set merges the request's tree into the store: missing elements created, texts and
// attributes copied, everything else kept. Elements are matched by name, so siblings of one
// name in a request are one setting.
TEST_F(StoreTest, SetMergesIntoTheStore) {
    struct Case {
        const char* request;
        const char* store;  // the whole store afterwards
    };
    // The steps build on one another, so their order matters and a new step changes what the later
    // ones must expect. In the sixth, the first `display` sets the text a, then the second finds
    // that same element, adds b="1" and replaces the text with c.
    const Case steps[] = {
        {"<device><network><host>alpha</host></network></device>",
         "<device><network><host>alpha</host></network></device>"},
        {"<device><network mode=\"dhcp\"><port>8080</port></network></device>",
         "<device><network mode=\"dhcp\"><host>alpha</host><port>8080</port></network></device>"},
        {"<device><network mode=\"static\"><host>beta</host></network><display>on</display></device>",
         "<device><network mode=\"static\"><host>beta</host><port>8080</port></network><display>on</display></device>"},
        {"<device version=\"2\"/>",
         "<device version=\"2\"><network mode=\"static\"><host>beta</host><port>8080</port></network>"
         "<display>on</display></device>"},
        {"<?xml version=\"1.0\"?><!-- c --><device><display>&lt;off&gt;</display></device>",
         "<device version=\"2\"><network mode=\"static\"><host>beta</host><port>8080</port></network>"
         "<display>&lt;off&gt;</display></device>"},
        {"<device><display>a</display><display b=\"1\">c</display></device>",
         "<device version=\"2\"><network mode=\"static\"><host>beta</host><port>8080</port></network>"
         "<display b=\"1\">c</display></device>"},
        // A text element given children holds them instead of its text.
        {"<device><display><level>3</level></display></device>",
         "<device version=\"2\"><network mode=\"static\"><host>beta</host><port>8080</port></network>"
         "<display b=\"1\"><level>3</level></display></device>"},
    };
    for (const Case& step : steps) {
        Reply reply = Set(step.request);
        // A fatal check, since each later step starts from the store this one leaves and would
        // only fail in its wake.
        ASSERT_EQ(reply.result, QV_OK) << step.request;
        EXPECT_EQ(reply.answer, "<result>ok</result>");
        EXPECT_EQ(Store(), step.store) << "after " << step.request;
    }
}

TEST_F(StoreTest, GetAnswersWithTheNamedElements) {
    ASSERT_EQ(Set(Seed).result, QV_OK);
    struct Case {
        const char* request;
        const char* answer;
    };
    // A request element without children selects the whole stored subtree; one with children
    // narrows it to those but keeps the stored attributes, so asking for `port` still brings
    // mode="dhcp". The answer follows the order of the request: `backup` comes before `network`
    // although the store has them the other way round. A root that does not match is no error and
    // comes back empty.
    const Case cases[] = {
        {"<device/>", Seed},
        {"<device><display/></device>", "<device><display>on</display></device>"},
        {"<device><network/></device>",
         "<device><network mode=\"dhcp\"><host>alpha</host><port>8080</port></network></device>"},
        {"<device><network><port/></network></device>", "<device><network mode=\"dhcp\"><port>8080</port></network></device>"},
        {"<device><backup><host/></backup><network><host/></network></device>",
         "<device><backup><host>beta</host></backup><network mode=\"dhcp\"><host>alpha</host></network></device>"},
        // Attributes and texts of the request are not used; missing elements are left out.
        {"<device><display x=\"1\">ignored</display><missing/></device>", "<device><display>on</display></device>"},
        {"<device><missing/></device>", "<device/>"},
        {"<other/>", "<other/>"},
    };
    for (const Case& c : cases) {
        Reply reply = Get(c.request);
        EXPECT_EQ(reply.result, QV_OK) << c.request;
        EXPECT_EQ(reply.answer, c.answer) << c.request;
    }
    EXPECT_EQ(Store(), Seed);  // Get changes nothing
}

// The fixture's Store() relies on this: it takes an answer equal to its own request for an empty
// store. A store holding nothing but a bare root therefore reads as "" there as well.
TEST_F(StoreTest, GetOnAnEmptyStoreAnswersTheRequestsRoot) {
    Reply reply = Get("<device><network/></device>");
    EXPECT_EQ(reply.result, QV_OK);
    EXPECT_EQ(reply.answer, "<device/>");
}

TEST_F(StoreTest, FailedRequestsChangeNothing) {
    ASSERT_EQ(Set(Seed).result, QV_OK);
    struct Case {
        const char* action;
        const char* request;
        uint32_t result;
    };
    // Action names are case-sensitive, so "get" is as unknown as "Put". An empty request counts as
    // malformed, not as a request for everything.
    const Case cases[] = {
        {"Set", "<device><broken></device>", QV_E_MALFORMED},
        {"Get", "", QV_E_MALFORMED},
        {"Set", "<other><x/></other>", QV_E_BAD_TARGET},  // the store's root is device
        {"Put", "<device/>", QV_E_UNKNOWN_ACTION},
        {"get", "<device/>", QV_E_UNKNOWN_ACTION},
    };
    for (const Case& c : cases) {
        // The entry point is called directly because the Action helper hides the length and brings
        // its own buffer, and both must be seen to stay as they were.
        char buffer[32] = "untouched";
        uint32_t length = sizeof buffer;
        EXPECT_EQ(QV_DoActionA(handle, 0, c.action, c.request, buffer, &length, 0, 0, 0), c.result)
            << c.action << " " << c.request;
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(length, sizeof buffer);
    }
    char buffer[32];
    uint32_t length = sizeof buffer;
    uint32_t zero = 0;
    EXPECT_EQ(QV_DoActionA(handle, 0, nullptr, "<device/>", buffer, &length, 0, 0, 0), QV_E_INVALID_ARGUMENT);
    EXPECT_EQ(QV_DoActionA(handle, 0, "Get", nullptr, buffer, &length, 0, 0, 0), QV_E_INVALID_ARGUMENT);
    EXPECT_EQ(QV_DoActionA(handle, 0, "Get", "<device/>", nullptr, &length, 0, 0, 0), QV_E_INVALID_ARGUMENT);
    EXPECT_EQ(QV_DoActionA(handle, 0, "Get", "<device/>", buffer, nullptr, 0, 0, 0), QV_E_INVALID_ARGUMENT);
    // A length of zero is a bad argument, whereas a length of 1 is merely too small and gets the
    // needed size reported, as LengthProtocol shows.
    EXPECT_EQ(QV_DoActionA(handle, 0, "Get", "<device/>", buffer, &zero, 0, 0, 0), QV_E_INVALID_ARGUMENT);
    EXPECT_EQ(Store(), Seed);
}

// An answer that fits is left NUL-terminated and the length stays; one that does not leaves the
// buffer and reports the size needed, terminator included.
TEST_F(StoreTest, LengthProtocol) {
    ASSERT_EQ(Set(Seed).result, QV_OK);
    // This works only because Seed is an array; for a pointer, sizeof would give the pointer's
    // size. Seed has 138 characters, so `needed` is 139.
    const uint32_t needed = sizeof Seed;  // the answer and its NUL
    // Makes sure the answer really is Seed, without which `needed` would be the wrong size for the
    // cases below.
    ASSERT_EQ(Store(), Seed);
    struct Case {
        uint32_t given;
        uint32_t result;
        uint32_t lengthAfter;
    };
    // With 139 needed, the lengths given are 149, 139, 138 and 1. 138 would hold the text but not
    // its NUL, so it fails. On success the length stays as given, 149 in the first row, so a
    // caller cannot read the answer's size from it.
    const Case cases[] = {
        {needed + 10, QV_OK, needed + 10}, {needed, QV_OK, needed}, {needed - 1, QV_E_MORE_DATA, needed}, {1, QV_E_MORE_DATA, needed}};
    for (const Case& c : cases) {
        // The buffer is larger than any length given, so a write beyond the stated length lands in
        // the filler and can be detected instead of corrupting memory.
        std::string buffer(needed + 16, '#');
        uint32_t length = c.given;
        EXPECT_EQ(QV_DoActionA(handle, 0, "Get", "<device/>", &buffer[0], &length, 0, 0, 0), c.result) << c.given;
        EXPECT_EQ(length, c.lengthAfter) << c.given;
        if (c.result == QV_OK) {
            EXPECT_STREQ(buffer.c_str(), Seed);
            // The NUL belongs at index needed - 1, so the filler right after it must still be
            // there.
            EXPECT_EQ(buffer[needed], '#');
        } else {
            EXPECT_EQ(buffer, std::string(needed + 16, '#'));
        }
    }
    // A Set whose answer does not fit has still been applied.
    char tiny[4] = "abc";
    uint32_t length = sizeof tiny;
    EXPECT_EQ(QV_DoActionA(handle, 0, "Set", "<device><extra/></device>", tiny, &length, 0, 0, 0), QV_E_MORE_DATA);
    // The answer has 19 characters, so 20 is reported. QV_E_MORE_DATA after a Set thus speaks only
    // of the answer, not of whether the change was made.
    EXPECT_EQ(length, sizeof "<result>ok</result>");
    EXPECT_STREQ(tiny, "abc");
    EXPECT_EQ(Get("<device><extra/></device>").answer, "<device><extra/></device>");
}

class ConfigTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        ASSERT_FALSE(folder.path.empty());
        ASSERT_EQ(Set(Seed).result, QV_OK);
    }
    // Each call writes to the same name, so a path returned earlier leads to the latest text. Use
    // the file before calling this again.
    std::string FileWith(const char* text) {
        std::string path = folder.File("config.xml");
        WriteFile(path, text);
        return path;
    }
    TemporaryFolder folder;
};

TEST_F(ConfigTest, FileIsMergedWhereTheSecondTextSays) {
    struct Case {
        const char* file;
        const char* where;
        const char* request;  // a Get afterwards
        const char* answer;
    };
    // "/" and "" both merge the file's root with the store's root. Other paths start below the
    // root, so `device` is not named in them, and the leading slash may be left out. The changes
    // pile up from row to row; the requests are narrow enough that earlier ones, such as port
    // 9090, do not show in later answers.
    const Case cases[] = {
        {"<device><display>off</display></device>", "/", "<device><display/></device>",
         "<device><display>off</display></device>"},
        {"<device><clock zone=\"UTC\"/></device>", "", "<device><clock/></device>", "<device><clock zone=\"UTC\"/></device>"},
        // Below a selected element, the file's root is matched among its children ...
        {"<port>9090</port>", "/network", "<device><network/></device>",
         "<device><network mode=\"dhcp\"><host>alpha</host><port>9090</port></network></device>"},
        // ... or added as a new child.
        {"<dns><server>10.0.0.1</server></dns>", "network", "<device><network><dns/></network></device>",
         "<device><network mode=\"dhcp\"><dns><server>10.0.0.1</server></dns></network></device>"},
        {"<role>admin</role>", "/network[@mode=\"dhcp\"]", "<device><network><role/></network></device>",
         "<device><network mode=\"dhcp\"><role>admin</role></network></device>"},
        {"<user>b</user>", "//backup", "<device><backup/></device>",
         "<device><backup><host>beta</host><user>b</user></backup></device>"},
    };
    for (const Case& c : cases) {
        Reply reply = Config(FileWith(c.file).c_str(), c.where);
        ASSERT_EQ(reply.result, QV_OK) << c.file << " at " << c.where;
        EXPECT_EQ(reply.answer, "<result>ok</result>");
        EXPECT_EQ(Get(c.request).answer, c.answer) << c.file << " at " << c.where;
    }
}

TEST_F(ConfigTest, FailuresChangeNothing) {
    struct Case {
        const char* file;  // null: no such file
        const char* where;
        uint32_t result;
    };
    // Unlike a Set, a target path creates nothing, so "/nothing" is refused. "//host" finds the
    // one in `network` and the one in `backup`. The stored mode is dhcp, so the condition on
    // static selects nothing, and a path that cannot be parsed gets the same result as one without
    // a match.
    const Case cases[] = {
        {nullptr, "/", QV_E_FILE_NOT_READ},
        {"<device><broken></device>", "/", QV_E_MALFORMED},
        {"", "/", QV_E_MALFORMED},
        {"<other><x/></other>", "/", QV_E_BAD_TARGET},
        {"<x/>", "/nothing", QV_E_BAD_TARGET},
        {"<x/>", "//host", QV_E_BAD_TARGET},  // two elements: which one is not for chance to say
        {"<x/>", "/network[@mode=\"static\"]", QV_E_BAD_TARGET},
        {"<x/>", "/[", QV_E_BAD_TARGET},
    };
    for (const Case& c : cases) {
        std::string path = c.file != nullptr ? FileWith(c.file) : folder.File("missing.xml");
        char buffer[32] = "untouched";
        uint32_t length = sizeof buffer;
        EXPECT_EQ(QV_DoConfigFromFileA(handle, path.c_str(), c.where, buffer, &length, 0), c.result)
            << (c.file ? c.file : "(missing)") << " at " << c.where;
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(length, sizeof buffer);
        // Checked after every case, so a change is blamed on the row that made it.
        EXPECT_EQ(Store(), Seed);
    }
    // A folder is not a file.
    EXPECT_EQ(Config(folder.path.c_str(), "/").result, QV_E_FILE_NOT_READ);
    EXPECT_EQ(Store(), Seed);
}

TEST_F(ConfigTest, AnEmptyStoreTakesTheFilesRoot) {
    // SetUp has stored Seed, so the store must be emptied and a new connection opened before the
    // file can supply the root. With Seed in place, a file whose root is not `device` is refused.
    QVTest_Reset();
    QVTest_StopRecording();
    ASSERT_EQ(Connect(), QV_OK);
    ASSERT_EQ(Config(FileWith("<device><a>1</a></device>").c_str(), "/").result, QV_OK);
    EXPECT_EQ(Store(), "<device><a>1</a></device>");
    // Below the root there is nothing to select in an empty store.
    QVTest_Reset();
    QVTest_StopRecording();
    ASSERT_EQ(Connect(), QV_OK);
    EXPECT_EQ(Config(FileWith("<a/>").c_str(), "/device").result, QV_E_BAD_TARGET);
}

}  // namespace
