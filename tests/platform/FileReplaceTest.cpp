// Replacing a file whole: the owner's choices kept (links, mode, owner, a file the user may not
// write), and on any failure, a write that fails part way included, the target untouched and
// no temporary file left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/FileReplace.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

using namespace klxqv;

namespace {

const std::string Old = "the old contents\n";
const std::string New = "the new contents, longer than the old\n";

bool Replace(const std::string& path, const std::string& bytes) {
    return Platform::ReplaceFileContents(path.c_str(), bytes.data(), bytes.size());
}

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        target = folder.File("data.txt");
        WriteFile(target, Old);
    }
    // The target untouched and nothing else in the folder but `others`.
    void ExpectUntouched(std::set<std::string> others = {}) {
        EXPECT_EQ(ReadFile(target), Old);
        others.insert("data.txt");
        EXPECT_EQ(Entries(folder.path), others) << "a temporary file was left";
    }
    TemporaryFolder folder;
    std::string target;
};

TEST_F(FileReplaceTest, RefusesAFolder) {
    std::filesystem::create_directory(folder.File("sub"));
    errno = 0;
    EXPECT_FALSE(Replace(folder.File("sub"), New));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("sub")));
    ExpectUntouched({"sub"});
}

// The owner's "do not write": the mode on POSIX systems (as an ordinary user), the read-only
// attribute on Windows. A rename needs only the folder's permission, so this is checked first.
TEST_F(FileReplaceTest, RefusesAFileTheUserMayNotWrite) {
#if defined(_WIN32)
    std::filesystem::permissions(target, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    errno = 0;
    EXPECT_FALSE(Replace(target, New));
    EXPECT_EQ(errno, EACCES);
    ExpectUntouched();
#else
    ASSERT_EQ(chown(folder.path.c_str(), OrdinaryUser(), OrdinaryGroup()), 0);
    ASSERT_EQ(chown(target.c_str(), OrdinaryUser(), OrdinaryGroup()), 0);
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    const int code = RunInChild(
        [&] {
            errno = 0;
            if (Replace(target, New)) return 1;
            return errno == EACCES ? 0 : 2;
        },
        true);
    EXPECT_EQ(code, 0) << "1: replaced; 2: another errno; 125: privileges not dropped";
    ExpectUntouched();
    EXPECT_EQ(Mode(target), 0444u);

    // A folder the user may not write: no temporary file can be made there.
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
    const int inFolder = RunInChild([&] { return Replace(target, New) ? 1 : errno == EACCES ? 0 : 2; }, true);
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    EXPECT_EQ(inFolder, 0);
    ExpectUntouched();
#endif
}

#if !defined(_WIN32)

// A write cut short by the file-size limit (SIGXFSZ ignored, so that write fails with EFBIG):
// the target keeps its contents and the part written is removed.
TEST_F(FileReplaceTest, WriteFailingPartWayLeavesTheTarget) {
    const std::string big(256 * 1024, 'x');
    for (bool ignoreSignal : {true, false}) {
        SCOPED_TRACE(ignoreSignal ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
        const int code = RunInChild([&] {
            if (ignoreSignal) signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {64 * 1024, 64 * 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            errno = 0;
            if (Replace(target, big)) return 1;
            return errno == EFBIG ? 0 : 2;
        });
        // With the signal at its default the process ends by it, after the clean-up.
        EXPECT_EQ(code, ignoreSignal ? 0 : 128 + SIGXFSZ) << "1: replaced; 2: another errno";
        ExpectUntouched();
    }
}

// The link stays a link; the file it leads to (through a chain of links, relative or absolute)
// gets the new contents, and the temporary file was made beside that file.
TEST_F(FileReplaceTest, ReplacesTheFileALinkLeadsTo) {
    std::filesystem::create_directory(folder.File("real"));
    const std::string real = folder.File("real/store.txt");
    WriteFile(real, Old);
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/store.txt", folder.File("relative").c_str()), 0);
    ASSERT_EQ(symlink(folder.File("relative").c_str(), folder.File("absolute").c_str()), 0);
    for (const char* name : {"relative", "absolute"}) {
        SCOPED_TRACE(name);
        const std::string link = folder.File(name);
        const std::string bytes = New + name;
        ASSERT_TRUE(Replace(link, bytes));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(ReadFile(real), bytes);
        EXPECT_EQ(Mode(real), 0640u);
        EXPECT_EQ(Entries(folder.File("real")), std::set<std::string>{"store.txt"});
        char* resolved = Platform::ResolveFileLinks(link.c_str());
        ASSERT_NE(resolved, nullptr);
        EXPECT_EQ(std::filesystem::canonical(resolved), std::filesystem::canonical(real));
        std::free(resolved);
    }
    // A link to a file not yet made makes it where the link leads.
    ASSERT_EQ(symlink("real/later.txt", folder.File("ahead").c_str()), 0);
    ASSERT_TRUE(Replace(folder.File("ahead"), New));
    EXPECT_EQ(ReadFile(folder.File("real/later.txt")), New);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("ahead")));

    // Links in a loop are refused.
    ASSERT_EQ(symlink("loop2", folder.File("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", folder.File("loop2").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(Replace(folder.File("loop1"), New));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("loop1")));
}

// The replacement keeps the mode bits, and, where the writer may give the file away (root), its
// owner and group.
TEST_F(FileReplaceTest, KeepsModeAndOwner) {
    for (unsigned mode : {0600u, 0640u, 0755u, 02644u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(Replace(target, New));
        EXPECT_EQ(Mode(target), mode);
    }
    if (geteuid() != 0) return;
    ASSERT_EQ(chown(target.c_str(), OrdinaryUser(), OrdinaryGroup()), 0);
    ASSERT_TRUE(Replace(target, Old));
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OrdinaryUser());
    EXPECT_EQ(info.st_gid, OrdinaryGroup());
}

// A target that is no regular file (here a FIFO) is never replaced by one.
TEST_F(FileReplaceTest, RefusesAnotherKindOfFile) {
    ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0600), 0);
    errno = 0;
    EXPECT_FALSE(Replace(folder.File("pipe"), New));
    EXPECT_EQ(errno, EINVAL);
    struct stat info;
    ASSERT_EQ(lstat(folder.File("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ExpectUntouched({"pipe"});
}

#endif

}  // namespace
