// Several threads on the exports at once, against the device store of the stand-in: first use
// connects once, and Uninit in the middle of other threads' operations neither breaks them nor
// leaks a handle. Built with ThreadSanitizer in CI.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/api/ServiceFixture.h"

namespace {

// Threads gather at a StartLine, run the exports together and are joined before the recorded calls
// are judged. The line opens at exactly ThreadCount arrivals, so a test must start that many
// threads: eight getters in the first test, seven workers and one Uninit caller in the second. The
// first test checks call counts per round, the second pairs connects with disconnects.
const int ThreadCount = 8;

// Lets every thread start at the same moment.
class StartLine {
public:
    void Wait() {
        std::unique_lock<std::mutex> hold(lock);
        ++waiting;
        if (waiting == ThreadCount) {
            open = true;
            ready.notify_all();
        }
        // The predicate guards against spurious wakeups and lets the last thread through at once,
        // since it has already set open.
        ready.wait(hold, [this] { return open; });
    }

private:
    std::mutex lock;
    std::condition_variable ready;
    int waiting = 0;
    bool open = false;
};

uint32_t GetOnce() {
    char answer[256];
    uint32_t length = sizeof answer;
    return KLXQVGetA("<device><mode/></device>", answer, &length, 0);
}

class ThreadsTest : public ServiceTest {};

TEST_F(ThreadsTest, ConcurrentFirstUseConnectsOnce) {
    for (int round = 0; round < 5; ++round) {
        // Runs before the reset so that closing the previous round's connection is not counted in
        // this round, and the next get has to connect again.
        Uninit();
        QVTest_Reset();
        StartLine start;
        // Starts at a non-zero value so that a thread which stored no result fails the check
        // below.
        std::vector<uint32_t> results(ThreadCount, 0xFFFFFFFFu);
        std::vector<std::thread> threads;
        for (int i = 0; i < ThreadCount; ++i) {
            threads.emplace_back([&, i] {
                start.Wait();
                results[i] = GetOnce();
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (uint32_t result : results) EXPECT_EQ(result, 0u);
        EXPECT_EQ(QVTest_CountOf(QVTEST_INIT), 1u);
        EXPECT_EQ(QVTest_CountOf(QVTEST_CONNECT), 1u);
        EXPECT_EQ(QVTest_CountOf(QVTEST_DO_ACTION), static_cast<uint32_t>(ThreadCount));
    }
}

TEST_F(ThreadsTest, UninitDuringOperationsNeitherBreaksThemNorLeaksAHandle) {
    ASSERT_EQ(GetOnce(), 0u);
    StartLine start;
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < ThreadCount - 1; ++i) {
        threads.emplace_back([&, i] {
            start.Wait();
            for (int n = 0; n < 150; ++n) {
                uint32_t result;
                // Adding i staggers the mix: at n = 0 threads 0, 3 and 6 set, 1 and 4 get, and 2
                // and 5 use the wide get.
                if ((n + i) % 3 == 0) {
                    char answer[64];
                    uint32_t length = sizeof answer;
                    result = KLXQVSetA("<device><mode>on</mode></device>", answer, &length, 0);
                } else if ((n + i) % 3 == 1) {
                    result = GetOnce();
                } else {
                    KLXQVWideChar answer[64];
                    // Counts characters, not bytes; sizeof answer would claim twice the room.
                    uint32_t length = 64;
                    result = KLXQVGetW(WIDE("<device/>"), answer, &length, 0);
                }
                if (result != 0) failures.fetch_add(1);
            }
        });
    }
    threads.emplace_back([&] {
        start.Wait();
        for (int n = 0; n < 100; ++n) {
            Uninit();
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads) thread.join();
    // A worker may have reconnected after the Uninit thread's last call; without this close,
    // connects could exceed disconnects by one.
    Uninit();

    EXPECT_EQ(failures.load(), 0);
    // Every handle that a connect handed out was closed exactly once, and only such handles.
    uint32_t connects = 0;
    uint32_t disconnects = 0;
    for (const QVTestCall& call : Calls()) {
        if (call.function == QVTEST_CONNECT && call.result == QV_OK) ++connects;
        if (call.function == QVTEST_DISCONNECT) {
            EXPECT_EQ(call.result, QV_OK);
            ++disconnects;
        }
        if (call.function == QVTEST_DO_ACTION) {
            EXPECT_EQ(call.result, QV_OK);
        }
    }
    EXPECT_GE(connects, 1u);
    EXPECT_EQ(connects, disconnects);
    EXPECT_FALSE(TheServiceConnection().IsConnected());
}

}  // namespace
