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
#endif

namespace Platform {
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

}  // namespace

void* LocalAlloc(uint32_t flags, size_t bytes) {
    if (SeamRefuses()) {
        refusedCount.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
#ifdef _WIN32
    void* block = ::LocalAlloc(flags, bytes);
#else
    void* block = (flags & LocalZeroInit) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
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
    std::free(block);
    return nullptr;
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

}  // namespace Platform
