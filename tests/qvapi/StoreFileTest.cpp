// The store file named by QVAPI_STORE: read at connect, replaced whole after each change, never
// left half-written; and the platform layer's file replacement beneath it.
#include <filesystem>
#include <set>

#include "platform/FileReplace.h"
#include "tests/qvapi/StandInFixture.h"

using namespace klxqv;

namespace {

class StoreFileTest : public StoreFileFixture {};

TEST_F(StoreFileTest, ChangesAreSavedAndLoadedByTheNextProcess) {
    ASSERT_EQ(Reconnect(storePath), QV_OK);
    EXPECT_FALSE(std::filesystem::exists(storePath)) << "a connect alone writes nothing";
    ASSERT_EQ(Set("<device><network><host>alpha</host></network></device>").result, QV_OK);
    ASSERT_TRUE(std::filesystem::exists(storePath));
    EXPECT_EQ(Entries(folder.path), (std::set<std::string>{"store.xml", "store.xml.lock"}))
        << "no temporary file is left; the lock file stays";

    WriteFile(folder.File("conf.xml"), "<display>on</display>");
    ASSERT_EQ(Reconnect(storePath), QV_OK);
    EXPECT_EQ(Store(), "<device><network><host>alpha</host></network></device>");
    ASSERT_EQ(Config(folder.File("conf.xml").c_str(), "/").result, QV_E_BAD_TARGET);
    ASSERT_EQ(Config(folder.File("conf.xml").c_str(), "network").result, QV_OK);

    ASSERT_EQ(Reconnect(storePath), QV_OK);
    EXPECT_EQ(Store(), "<device><network><host>alpha</host><display>on</display></network></device>");
    // The file is a document of its own: one element a line, tab indentation, a final line end.
    EXPECT_EQ(ReadFile(storePath),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device>\n\t<network>\n\t\t<host>alpha</host>\n"
              "\t\t<display>on</display>\n\t</network>\n</device>\n");
}

TEST_F(StoreFileTest, MissingOrEmptyFileIsAnEmptyStore) {
    ASSERT_EQ(Reconnect(folder.File("none.xml")), QV_OK);
    EXPECT_EQ(Store(), "");
    WriteFile(storePath, "");
    ASSERT_EQ(Reconnect(storePath), QV_OK);
    EXPECT_EQ(Store(), "");
    EXPECT_EQ(ReadFile(storePath), "");
}

TEST_F(StoreFileTest, MalformedFileRefusesTheConnectAndIsLeftAlone) {
    WriteFile(storePath, "<device><half>");
    QVHANDLE before = reinterpret_cast<QVHANDLE>(0x99);
    handle = before;
    QVTest_Reset();
    QVTest_StopRecording();
    SetVariable("QVAPI_STORE", storePath.c_str());
    QV_Init(KLXQV_CLIENT_CODE, 32);
    EXPECT_EQ(QV_ConnectA(&handle, "QVAPI_00000001", 0), QV_E_STORE_FILE);
    EXPECT_EQ(handle, before);
    EXPECT_EQ(ReadFile(storePath), "<device><half>");
    // A folder in place of the file cannot be read either.
    EXPECT_EQ(Reconnect(folder.path), QV_E_STORE_FILE);
}

TEST_F(StoreFileTest, FailedSaveKeepsTheStoreAndTheFileAsTheyWere) {
    ASSERT_EQ(Reconnect(storePath), QV_OK);
    ASSERT_EQ(Set("<device><a>1</a></device>").result, QV_OK);
    const std::string saved = ReadFile(storePath);

    // The name now stands for a folder, which no file can be renamed over.
    std::filesystem::create_directory(folder.File("store.d"));
    WriteFile(folder.File("store.d/keep"), "x");
    SetVariable("QVAPI_STORE", folder.File("store.d").c_str());
    EXPECT_EQ(Set("<device><a>2</a></device>").result, QV_E_STORE_FILE);
    EXPECT_EQ(Entries(folder.path), (std::set<std::string>{"store.d", "store.d.lock", "store.xml", "store.xml.lock"}));

    // A folder that does not exist: not even the lock file can be made.
    SetVariable("QVAPI_STORE", folder.File("no/such/store.xml").c_str());
    EXPECT_EQ(Set("<device><a>3</a></device>").result, QV_E_STORE_FILE);
    WriteFile(folder.File("conf.xml"), "<device><a>4</a></device>");
    EXPECT_EQ(Config(folder.File("conf.xml").c_str(), "/").result, QV_E_STORE_FILE);
    EXPECT_EQ(Get("<device/>").answer, "<device/>") << "a missing store reads as an empty one";

    SetVariable("QVAPI_STORE", storePath.c_str());
    EXPECT_EQ(Store(), "<device><a>1</a></device>");
    EXPECT_EQ(ReadFile(storePath), saved);
}

// A store file may hold siblings of one name (a Set never makes them): Get lists them all, and
// a configuration target that selects several of them is refused.
TEST_F(StoreFileTest, SiblingsOfOneNameFromTheFile) {
    WriteFile(storePath, "<device><user name=\"a\"/><other/><user name=\"b\"><id>2</id></user></device>");
    ASSERT_EQ(Reconnect(storePath), QV_OK);
    EXPECT_EQ(Get("<device><user/></device>").answer, "<device><user name=\"a\"/><user name=\"b\"><id>2</id></user></device>");
    EXPECT_EQ(Get("<device><user><id/></user></device>").answer,
              "<device><user name=\"a\"/><user name=\"b\"><id>2</id></user></device>");
    WriteFile(folder.File("conf.xml"), "<role>admin</role>");
    EXPECT_EQ(Config(folder.File("conf.xml").c_str(), "/user").result, QV_E_BAD_TARGET);
    ASSERT_EQ(Config(folder.File("conf.xml").c_str(), "/user[@name=\"b\"]").result, QV_OK);
    EXPECT_EQ(Get("<device><user/></device>").answer,
              "<device><user name=\"a\"/><user name=\"b\"><id>2</id><role>admin</role></user></device>");
}

// A Get of many children from a wide stored level (the level is then looked up by name): each
// request child gets its stored namesakes in their order, in the request's order.
TEST_F(StoreFileTest, GetOfAWideLevel) {
    std::string stored = "<device>";
    std::string request = "<device>";
    std::string expected = "<device>";
    for (int i = 0; i < 100; ++i) {
        const std::string n = "n" + std::to_string(i % 50);
        stored += "<" + n + " v=\"" + std::to_string(i) + "\"><a>" + std::to_string(i) + "</a><b>x</b></" + n + ">";
    }
    for (int j = 49; j >= 0; --j) {
        const std::string n = "n" + std::to_string(j);
        request += "<" + n + "><a/></" + n + ">";
        for (int i : {j, j + 50}) {
            expected += "<" + n + " v=\"" + std::to_string(i) + "\"><a>" + std::to_string(i) + "</a></" + n + ">";
        }
    }
    stored += "</device>";
    request += "<zz/></device>";
    expected += "</device>";
    WriteFile(storePath, stored);
    ASSERT_EQ(Reconnect(storePath), QV_OK);
    EXPECT_EQ(Get(request.c_str(), 1 << 16).answer, expected);
    EXPECT_EQ(Get("<device/>", 1 << 16).answer, stored);
}

TEST_F(StoreFileTest, LayoutOfAnExistingFileIsKept) {
    WriteFile(storePath, "<device>\r\n  <a>1</a>\r\n</device>\r\n");
    ASSERT_EQ(Reconnect(storePath), QV_OK);
    ASSERT_EQ(Set("<device><b>2</b></device>").result, QV_OK);
    const std::string text = ReadFile(storePath);
    // CRLF line ends and space indentation (the writer indents one space a level).
    EXPECT_NE(text.find("<device>\r\n <a>1</a>\r\n <b>2</b>\r\n</device>"), std::string::npos) << text;
    EXPECT_EQ(text.find('\t'), std::string::npos) << text;
}

TEST(ReplaceFileContentsTest, ReplacesWholeAndKeepsTheMode) {
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.File("data.txt");
    ASSERT_TRUE(Platform::ReplaceFileContents(path.c_str(), "first", 5));
    EXPECT_EQ(ReadFile(path), "first");
#if !defined(_WIN32)
    EXPECT_EQ(Mode(path), 0600u) << "a new file is its owner's";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
#endif
    ASSERT_TRUE(Platform::ReplaceFileContents(path.c_str(), "second\0bytes", 12));
    EXPECT_EQ(ReadFile(path), std::string("second\0bytes", 12));
#if !defined(_WIN32)
    EXPECT_EQ(Mode(path), 0644u);
#endif
    ASSERT_TRUE(Platform::ReplaceFileContents(path.c_str(), "", 0));
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(Entries(folder.path), std::set<std::string>{"data.txt"});

    EXPECT_FALSE(Platform::ReplaceFileContents(folder.File("missing/data.txt").c_str(), "x", 1));
    EXPECT_EQ(Entries(folder.path), std::set<std::string>{"data.txt"});
}

}  // namespace
