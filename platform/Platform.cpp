#include "platform/Platform.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <ctime>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>

#include <mutex>
#endif
#endif

#include "platform/Sanitizers.h"
// Freed large blocks are kept for reuse with glibc, except under the address sanitizer, which
// should see every block really freed.
#if defined(__GLIBC__) && !defined(_WIN32) && !defined(KLXQV_ASAN)
#define KLXQV_KEEP_LARGE_BLOCKS 1
#endif

namespace klxqv::Platform {
namespace {

// Seam state. Atomics, so that threads using documents at the same time stay well defined.
std::atomic<uint32_t> refuseCountdown{0};  // 0: off; n: the nth allocation from now is refused
std::atomic<bool> refuseAfter{false};
std::atomic<bool> refusingAll{false};
std::atomic<uint32_t> liveBlocks{0};
std::atomic<uint32_t> allocationCount{0};
std::atomic<uint32_t> refusedCount{0};
std::atomic<bool> tickSet{false};
std::atomic<uint32_t> tickValue{0};

bool SeamRefuses() {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (refusingAll.load(std::memory_order_relaxed)) return true;
    uint32_t n = refuseCountdown.load(std::memory_order_relaxed);
    while (n != 0) {
        if (refuseCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
            if (n != 1) return false;
            if (refuseAfter.load(std::memory_order_relaxed)) refusingAll.store(true, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

#if defined(KLXQV_KEEP_LARGE_BLOCKS)
// The two blocks of 1 MB to 64 MB freed last, kept for the next requests of about their size: a
// document that parses or writes again asks for blocks of the sizes it has just released, and
// the C library would unmap blocks that large, or trim them off its heap, and supply them afresh
// one page fault at a time.
struct KeptBlock {
    void* block;
    size_t size;  // usable bytes
};

constexpr size_t KeptSmallest = size_t(1) << 20;
constexpr size_t KeptLargest = size_t(64) << 20;
std::mutex keptLock;
KeptBlock kept[2];  // kept[1] is the newer

// A kept block of at least `bytes` and at most twice that, the newer first, or null.
void* TakeKeptBlock(size_t bytes) {
    if (bytes < KeptSmallest || bytes > KeptLargest) return nullptr;
    std::lock_guard<std::mutex> hold(keptLock);
    for (int i = 1; i >= 0; --i) {
        KeptBlock& k = kept[i];
        if (k.block && k.size >= bytes && k.size / 2 <= bytes) {
            void* block = k.block;
            k = KeptBlock{nullptr, 0};
            return block;
        }
    }
    return nullptr;
}

// Keeps a block of the kept sizes, releasing the older kept one when both places are taken.
bool KeepBlock(void* block) {
    size_t size = malloc_usable_size(block);
    if (size < KeptSmallest || size > KeptLargest) return false;
    void* released = nullptr;
    {
        std::lock_guard<std::mutex> hold(keptLock);
        if (!kept[1].block) {
            kept[1] = KeptBlock{block, size};
        } else {
            released = kept[0].block;
            kept[0] = kept[1];
            kept[1] = KeptBlock{block, size};
        }
    }
    std::free(released);
    return true;
}
#endif

}  // namespace

void* LocalAlloc(uint32_t flags, size_t bytes) {
    if (SeamRefuses()) {
        refusedCount.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
#ifdef _WIN32
    void* block = ::LocalAlloc(flags, bytes);
#else
    void* block = nullptr;
#if defined(KLXQV_KEEP_LARGE_BLOCKS)
    if (!(flags & LocalZeroInit)) block = TakeKeptBlock(bytes);
#endif
    if (!block) block = (flags & LocalZeroInit) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
#endif
    if (block) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* LocalFree(void* block) {
    if (!block) return nullptr;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
#ifdef _WIN32
    return ::LocalFree(block);
#else
#if defined(KLXQV_KEEP_LARGE_BLOCKS)
    if (KeepBlock(block)) return nullptr;
#endif
    std::free(block);
    return nullptr;
#endif
}

bool KeepsLargeBlocks() {
#if defined(KLXQV_KEEP_LARGE_BLOCKS)
    return true;
#else
    return false;
#endif
}

void AdviseLargeBlock(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t HugePage = size_t(2) << 20;
    if (block == nullptr || bytes < 2 * HugePage) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + HugePage - 1) & ~uintptr_t(HugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~uintptr_t(HugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

uint32_t GetTickCount() {
    if (tickSet.load(std::memory_order_relaxed)) return tickValue.load(std::memory_order_relaxed);
#ifdef _WIN32
    return ::GetTickCount();
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return uint32_t(ms);
#endif
}

void RefuseBlockAllocation(uint32_t nth, bool andAllAfter) {
    refusingAll.store(false, std::memory_order_relaxed);
    refusedCount.store(0, std::memory_order_relaxed);
    refuseAfter.store(andAllAfter, std::memory_order_relaxed);
    refuseCountdown.store(nth, std::memory_order_relaxed);
}

void AllowBlockAllocations() {
    refusedCount.store(0, std::memory_order_relaxed);
    refuseCountdown.store(0, std::memory_order_relaxed);
    refusingAll.store(false, std::memory_order_relaxed);
    refuseAfter.store(false, std::memory_order_relaxed);
}

uint32_t LiveBlocks() { return liveBlocks.load(std::memory_order_relaxed); }
uint32_t BlockAllocationCount() { return allocationCount.load(std::memory_order_relaxed); }
uint32_t RefusedCount() { return refusedCount.load(std::memory_order_relaxed); }

void SetTickCount(uint32_t ticks) {
    tickValue.store(ticks, std::memory_order_relaxed);
    tickSet.store(true, std::memory_order_relaxed);
}

void ClearTickCount() { tickSet.store(false, std::memory_order_relaxed); }

}  // namespace klxqv::Platform
