// One store file shared by several processes and long-lived clients: no change lost, each
// client sees the others' changes, and the owner's choices (a link, a file the user may not
// write) kept.
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "tests/qvapi/StandInFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

class StoreSharingTest : public StoreFileFixture {
protected:
    void SetUp() override {
        StoreFileFixture::SetUp();
        Reconnect(storePath);
    }
    // Runs `body` as another process of its own, connected to the store; its result is the
    // child's exit code (100: the connect failed).
    template <typename Body>
    int AsAnotherProcess(Body body, bool asOrdinaryUser = false) {
#if defined(_WIN32)
        (void)body;
        (void)asOrdinaryUser;
        return -1;
#else
        return RunInChild(
            [&] {
                if (Reconnect(storePath) != QV_OK) return 100;
                return body();
            },
            asOrdinaryUser);
#endif
    }
};

// Another process (here: a hand edit) replaced the file between two calls of a client that
// stays connected: its Get answers from the file as it is now, its Set keeps what it found.
TEST_F(StoreSharingTest, ClientReadsAFileChangedSinceItsLastCall) {
    ASSERT_EQ(Set("<device><x>1</x></device>").result, QV_OK);
    WriteFile(storePath, "<device><x>1</x><y>2</y></device>");
    EXPECT_EQ(Store(), "<device><x>1</x><y>2</y></device>");
    WriteFile(storePath, "<device><x>1</x><y>2</y><w>4</w></device>");
    ASSERT_EQ(Set("<device><z>3</z></device>").result, QV_OK);
    Reconnect(storePath);
    EXPECT_EQ(Store(), "<device><x>1</x><y>2</y><w>4</w><z>3</z></device>");

    // A file that is no longer XML is an error of every call that reads it; nothing changes.
    WriteFile(storePath, "<device><broken>");
    EXPECT_EQ(Get("<device/>").result, QV_E_STORE_FILE);
    EXPECT_EQ(Set("<device><v>5</v></device>").result, QV_E_STORE_FILE);
    EXPECT_EQ(ReadFile(storePath), "<device><broken>");
    // Emptied or removed: an empty store.
    WriteFile(storePath, "");
    EXPECT_EQ(Store(), "");
    WriteFile(storePath, "<device><x>1</x></device>");
    EXPECT_EQ(Store(), "<device><x>1</x></device>");
    std::filesystem::remove(storePath);
    EXPECT_EQ(Store(), "");
}

#if !defined(_WIN32)

// Process A stays connected; A sets x, B (a process of its own) sets y, A sets z: all three
// are stored, and A's Get between its Sets sees y.
TEST_F(StoreSharingTest, LongLivedClientKeepsAnotherProcessesChange) {
    ASSERT_EQ(Set("<device><x>1</x></device>").result, QV_OK);
    EXPECT_EQ(AsAnotherProcess([&] { return Set("<device><y>2</y></device>").result == QV_OK ? 0 : 1; }), 0);
    EXPECT_EQ(Get("<device><y/></device>").answer, "<device><y>2</y></device>");
    ASSERT_EQ(Set("<device><z>3</z></device>").result, QV_OK);
    EXPECT_NE(ReadFile(storePath).find("<y>2</y>"), std::string::npos) << ReadFile(storePath);
    Reconnect(storePath);
    EXPECT_EQ(Store(), "<device><x>1</x><y>2</y><z>3</z></device>");
}

// N processes at once, each with M Sets of its own elements: every Set returns QV_OK and every
// element is in the store at the end.
TEST_F(StoreSharingTest, ManyProcessesLoseNoSet) {
    const int processes = 8;
    const int sets = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = Reconnect(storePath) != QV_OK ? 100 : 0;
            for (int m = 0; m < sets; ++m) {
                const std::string name = "p" + std::to_string(p) + "s" + std::to_string(m);
                const std::string request = "<device><" + name + ">" + std::to_string(m) + "</" + name + "></device>";
                if (Set(request.c_str()).result != QV_OK) ++failed;
            }
            _exit(failed);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's Sets failed: " << status;
    }
    Reconnect(storePath);
    const std::string stored = Store();
    int missing = 0;
    for (int p = 0; p < processes; ++p) {
        for (int m = 0; m < sets; ++m) {
            const std::string name = "p" + std::to_string(p) + "s" + std::to_string(m);
            if (stored.find("<" + name + ">" + std::to_string(m) + "</" + name + ">") == std::string::npos) ++missing;
        }
    }
    EXPECT_EQ(missing, 0) << "of " << processes * sets << " elements";
    EXPECT_EQ(Entries(folder.path), (std::set<std::string>{"store.xml", "store.xml.lock"}));
}

// A store path that is a link: the file it leads to takes the change, the link stays, and the
// lock is taken beside that file, so that its two names share one lock.
TEST_F(StoreSharingTest, LinkedStoreKeepsTheLink) {
    std::filesystem::create_directory(folder.File("real"));
    const std::string real = folder.File("real/store.xml");
    const std::string link = folder.File("link.xml");
    WriteFile(real, "<device><a>1</a></device>");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/store.xml", link.c_str()), 0);
    ASSERT_EQ(Reconnect(link), QV_OK);
    ASSERT_EQ(Set("<device><b>2</b></device>").result, QV_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadFile(real).find("<b>2</b>"), std::string::npos);
    EXPECT_EQ(Mode(real), 0640u);
    EXPECT_EQ(Entries(folder.File("real")), (std::set<std::string>{"store.xml", "store.xml.lock"}));
    EXPECT_EQ(Entries(folder.path).count("link.xml.lock"), 0u);
    ASSERT_EQ(Reconnect(real), QV_OK);
    EXPECT_EQ(Store(), "<device><a>1</a><b>2</b></device>");
}

// A store that the user may not write (mode 0444 in a writable folder; a folder the user may
// not write) refuses every change with QV_E_STORE_READ_ONLY and changes nothing; it can still
// be read. As root the check runs as an ordinary user in a child.
TEST_F(StoreSharingTest, StoreTheUserMayNotWriteRefusesChanges) {
    WriteFile(storePath, "<device><a>1</a></device>\n");
    WriteFile(folder.File("conf.xml"), "<device><c>3</c></device>");
    // The lock file that this process made at its connect is its own; the other user makes one.
    std::filesystem::remove(folder.File("store.xml.lock"));
    ASSERT_EQ(chown(folder.path.c_str(), OrdinaryUser(), OrdinaryGroup()), 0);
    ASSERT_EQ(chown(storePath.c_str(), OrdinaryUser(), OrdinaryGroup()), 0);
    ASSERT_EQ(chmod(storePath.c_str(), 0444), 0);
    const std::string config = folder.File("conf.xml");
    auto refused = [&] {
        if (Set("<device><b>2</b></device>").result != QV_E_STORE_READ_ONLY) return 1;
        if (Config(config.c_str(), "/").result != QV_E_STORE_READ_ONLY) return 2;
        if (Store() != "<device><a>1</a></device>") return 3;
        return 0;
    };
    EXPECT_EQ(AsAnotherProcess(refused, true), 0) << "1: Set, 2: config not refused; 3: not read";
    EXPECT_EQ(ReadFile(storePath), "<device><a>1</a></device>\n");
    EXPECT_EQ(Mode(storePath), 0444u);
    EXPECT_EQ(Entries(folder.path), (std::set<std::string>{"conf.xml", "store.xml", "store.xml.lock"}));

    // A writable store in a folder the user may not write: no lock file (and no temporary
    // file) can be made there; reading goes on without the lock.
    std::filesystem::remove(folder.File("store.xml.lock"));
    ASSERT_EQ(chmod(storePath.c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
    EXPECT_EQ(AsAnotherProcess(refused, true), 0) << "1: Set, 2: config not refused; 3: not read";
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    EXPECT_EQ(ReadFile(storePath), "<device><a>1</a></device>\n");
}

#else

// The read-only attribute is the owner's "do not write" on Windows.
TEST_F(StoreSharingTest, StoreTheUserMayNotWriteRefusesChanges) {
    WriteFile(storePath, "<device><a>1</a></device>\n");
    std::filesystem::permissions(storePath, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(Set("<device><b>2</b></device>").result, QV_E_STORE_READ_ONLY);
    EXPECT_EQ(ReadFile(storePath), "<device><a>1</a></device>\n");
    EXPECT_EQ(Store(), "<device><a>1</a></device>");
}

#endif

}  // namespace
