// Advisory locks on a lock file: an exclusive lock keeps out every other holder, shared locks
// admit each other; two locks of one process conflict as those of two processes do.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/FileLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

using namespace klxqv;

namespace {

// A second holder that tries for the lock on its own thread.
class Contender {
public:
    Contender(const std::string& path, bool exclusive)
        : thread([this, path, exclusive] {
              ok = Platform::TakeFileLock(path.c_str(), exclusive, 0600, lock);
              held = true;
          }) {}
    ~Contender() {
        if (thread.joinable()) thread.join();
        Platform::ReleaseFileLock(lock);
    }
    // True when the contender got the lock within `wait`.
    bool HeldWithin(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!held && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return held;
    }
    bool Joined() {
        thread.join();
        return ok;
    }

private:
    Platform::FileLock lock;
    std::atomic<bool> held{false};
    bool ok = false;
    std::thread thread;
};

struct LockCase {
    bool first;   // exclusive
    bool second;  // exclusive
    bool admitted;
};

TEST(FileLockTest, ExclusiveKeepsOutSharedAdmitsShared) {
    static const LockCase cases[] = {
        {true, true, false},
        {true, false, false},
        {false, true, false},
        {false, false, true},
    };
    TemporaryFolder folder;
    const std::string path = folder.File("store.lock");
    for (const LockCase& c : cases) {
        SCOPED_TRACE(std::string(c.first ? "exclusive" : "shared") + " then " + (c.second ? "exclusive" : "shared"));
        Platform::FileLock first;
        ASSERT_TRUE(Platform::TakeFileLock(path.c_str(), c.first, 0600, first));
        Contender second(path, c.second);
        // A refusal shows only as waiting; a short wait is enough to see a lock that is had.
        EXPECT_EQ(second.HeldWithin(std::chrono::milliseconds(c.admitted ? 5000 : 150)), c.admitted);
        Platform::ReleaseFileLock(first);
        EXPECT_TRUE(second.Joined()) << "the lock is had once released";
        Platform::ReleaseFileLock(first);  // released twice: nothing happens
    }
}

TEST(FileLockTest, MissingFolderFails) {
    TemporaryFolder folder;
    Platform::FileLock lock;
    errno = 0;
    EXPECT_FALSE(Platform::TakeFileLock(folder.File("no/such/store.lock").c_str(), true, 0600, lock));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(lock.handle, -1);
    Platform::ReleaseFileLock(lock);
}

#if !defined(_WIN32)

// The lock file is made with the permission bits asked for; one that the user may only read
// still serves for an exclusive lock, which another process then waits for.
TEST(FileLockTest, ReadOnlyLockFileAndAnotherProcess) {
    TemporaryFolder folder;
    const std::string path = folder.File("store.lock");
    {
        Platform::FileLock lock;
        ASSERT_TRUE(Platform::TakeFileLock(path.c_str(), true, 0644, lock));
        Platform::ReleaseFileLock(lock);
    }
    EXPECT_EQ(Mode(path) & ~0022u, 0644u & ~0022u);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const int code = RunInChild(
        [&] {
            Platform::FileLock lock;
            return Platform::TakeFileLock(path.c_str(), true, 0644, lock) ? 0 : 1;
        },
        true);
    EXPECT_EQ(code, 0);

    Platform::FileLock held;
    ASSERT_TRUE(Platform::TakeFileLock(path.c_str(), true, 0644, held));
    // The child waits for the lock; it has it only after this process lets go.
    const auto start = std::chrono::steady_clock::now();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Platform::ReleaseFileLock(held);
    });
    const int waited = RunInChild([&] {
        Platform::FileLock lock;
        if (!Platform::TakeFileLock(path.c_str(), false, 0644, lock)) return 1;
        return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(200) ? 0 : 2;
    });
    release.join();
    EXPECT_EQ(waited, 0) << "2: the child had the lock while this process held it";
}

#endif

}  // namespace
