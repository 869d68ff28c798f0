#include "platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <ctime>
#include <mutex>
#endif

#include "platform/Sanitizers.h"
// On Linux the platform layer maps large blocks itself, so that it knows which blocks are fresh,
// keeps the ones freed last for reuse and gives a fresh block its pages in one call. Not under
// the address sanitizer, which must see every block come from and go back to the heap.
#if defined(__linux__) && !defined(KLXQV_ASAN)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#define KLXQV_OWN_LARGE_BLOCKS 1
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

#if !defined(_WIN32)
// ---- Blocks on the C heap, and large ones mapped by the platform layer ----
//
// Every block starts with a header that says how it was had. Blocks of 128 KB and more are
// mapped here (on Linux), where the C library would map them too, or take them from its heap
// by rules that change with what the program freed before. Freed, they are kept for the next
// requests of about their size (up to four blocks of 4 MB or more, 128 MB in all, and 28
// smaller ones, 32 MB in all), since a document that parses, writes or is merged into again
// asks for the blocks it has just released: the pages stay, and the system does not supply them
// afresh one fault at a time. So many smaller ones, because a document that grew by edits holds
// a block for each step of its pools' growth (a merge of 80,000 elements a dozen of 128 KB and
// more, its name index two more; a Set of the stand-in's as many for its copy of the store and
// the request): with four places for all, most of them were mapped afresh every time. Apart
// from the large ones, so that those are kept as before: sharing their places and bytes with
// more small blocks, a parse of 30 MB of text was handed fresh blocks and ran 5% slower.
//
// A fresh block that its caller fills whole gets all its pages in one call; a fresh block of
// 4 MB or more is offered huge pages when the system has them free: then each 2 MB come in one
// fault instead of 512, while without free ones the system would stop to compact memory for
// them, which costs more than it saves.
struct BlockHeader {
    size_t bytes;   // what the caller asked for
    size_t mapped;  // nonzero for a block mapped here: the whole mapping
    size_t lead;    // mapped: the bytes of the mapping before this header
    size_t unused;
};
static_assert(sizeof(BlockHeader) % 16 == 0, "blocks keep the C heap's alignment");

void* Payload(BlockHeader* header) { return header + 1; }
BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

#if defined(KLXQV_OWN_LARGE_BLOCKS)
constexpr size_t MappedSmallest = size_t(128) << 10;
constexpr size_t KeptLargest = size_t(64) << 20;
constexpr size_t KeptTotal = size_t(128) << 20;
constexpr int KeptCount = 32;
constexpr int KeptLargeCount = 4;               // places for blocks of LargeSmallest and more
constexpr size_t KeptSmallTotal = size_t(32) << 20;  // what the smaller ones hold at most
constexpr size_t LargeSmallest = size_t(4) << 20;    // the kept blocks' two classes part here
constexpr size_t HugePage = size_t(2) << 20;
constexpr size_t PageSize = 4096;

constexpr size_t HugePageReserve = 64;  // free huge pages left to the rest of the system

std::mutex keptLock;
BlockHeader* kept[KeptCount];  // kept[KeptCount - 1] the newest

// The mapping for a block of `bytes`: the header, the bytes, and a page more, so that the
// block's start can be placed anywhere within a page (PlaceBlock).
size_t MappingFor(size_t bytes) {
    size_t total = bytes + sizeof(BlockHeader) + PageSize;
    return total < bytes ? 0 : (total + PageSize - 1) & ~(PageSize - 1);
}

char* MappingOf(BlockHeader* header) { return reinterpret_cast<char*>(header) - header->lead; }

// Moves the header of a mapped block (not in use) so that the block starts at `offset` (a
// multiple of 16 below the page size) within its page; returns the header at its new place.
BlockHeader* PlaceBlock(BlockHeader* header, size_t offset) {
    char* mapping = MappingOf(header);
    size_t lead = (offset - sizeof(BlockHeader)) & (PageSize - 1);
    BlockHeader moved = *header;
    moved.lead = lead;
    BlockHeader* placed = reinterpret_cast<BlockHeader*>(mapping + lead);
    *placed = moved;
    return placed;
}

// The kept block that fits `mapping` most closely, at most twice its size (both without the
// page for placing), or null.
BlockHeader* TakeKeptBlock(size_t mapping) {
    std::lock_guard<std::mutex> hold(keptLock);
    int best = -1;
    for (int i = 0; i < KeptCount; ++i) {
        if (!kept[i] || kept[i]->mapped < mapping || (kept[i]->mapped - PageSize) / 2 > mapping - PageSize) continue;
        if (best < 0 || kept[i]->mapped < kept[best]->mapped) best = i;
    }
    if (best < 0) return nullptr;
    BlockHeader* header = kept[best];
    kept[best] = nullptr;
    return header;
}

void Unmap(BlockHeader* header) { munmap(MappingOf(header), header->mapped); }

// Whether the system has free huge pages for a block of `mapping` bytes and more besides.
bool HugePagesAtHand(size_t mapping) {
    int fd = open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[8192];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    return FreeHugePages(text) >= mapping / HugePage + HugePageReserve;
}

bool IsLarge(const BlockHeader* header) { return header->mapped >= LargeSmallest; }

// The place of the kept block to release before `header` can be kept (under keptLock): the
// oldest of its class (4 MB and more, or less) while the class's places or bytes would overflow;
// -1 when none need go. The places are in age order, the oldest first.
int ReleaseBefore(const BlockHeader* header) {
    const bool large = IsLarge(header);
    size_t total = header->mapped;
    int count = 0;
    int oldest = -1;
    for (int i = 0; i < KeptCount; ++i) {
        if (!kept[i] || IsLarge(kept[i]) != large) continue;
        if (oldest < 0) oldest = i;
        total += kept[i]->mapped;
        ++count;
    }
    const bool fits = large ? count < KeptLargeCount && total <= KeptTotal
                            : count < KeptCount - KeptLargeCount && total <= KeptSmallTotal;
    return fits ? -1 : oldest;
}

// Keeps a mapped block, releasing the oldest kept ones while the places or the total would
// overflow; false when the block is too large to keep.
bool KeepBlock(BlockHeader* header) {
    if (header->mapped > KeptLargest) return false;
    BlockHeader* released[KeptCount] = {};
    int releasedCount = 0;
    {
        std::lock_guard<std::mutex> hold(keptLock);
        for (int oldest = ReleaseBefore(header); oldest >= 0; oldest = ReleaseBefore(header)) {
            released[releasedCount++] = kept[oldest];
            kept[oldest] = nullptr;
        }
        // The newest at the end, the rest moved up, so that the oldest is always first.
        int at = 0;
        for (int i = 0; i < KeptCount; ++i) {
            if (kept[i]) kept[at++] = kept[i];
        }
        for (int i = at; i < KeptCount; ++i) kept[i] = nullptr;
        kept[at] = header;
    }
    for (int i = 0; i < releasedCount; ++i) Unmap(released[i]);
    return true;
}

// `mapping` bytes mapped from a multiple of the huge page size on: a huge page more is mapped,
// and what lies before the first such boundary and past the block is given back at once.
void* MapHugeAligned(size_t mapping) {
    size_t wider = mapping + HugePage;
    if (wider < mapping) return MAP_FAILED;
    void* memory = mmap(nullptr, wider, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return memory;
    char* start = static_cast<char*>(memory);
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + HugePage - 1) & ~uintptr_t(HugePage - 1));
    if (aligned > start) munmap(start, size_t(aligned - start));
    char* end = start + wider;
    if (end > aligned + mapping) munmap(aligned + mapping, size_t(end - (aligned + mapping)));
    return aligned;
}

// Supplies the pages of a fresh mapping in one call (as MAP_POPULATE would have), or, on a
// kernel without MADV_POPULATE_WRITE, lets them come one fault at a time.
void PopulateForWriting(void* memory, size_t mapping) {
#if defined(MADV_POPULATE_WRITE)
    madvise(memory, mapping, MADV_POPULATE_WRITE);
#else
    (void)memory;
    (void)mapping;
#endif
}

// A fresh mapping for a block. One of a huge page or more starts on a huge page boundary, so that
// its first 2 MB can be one huge page; it is offered huge pages when the system has them free
// (finding them otherwise would stall the call), which makes a fresh block of a few MB several
// times cheaper to fill than one fault, or one populated page, per 4 KB. With LocalFill the pages
// are supplied in one call.
BlockHeader* MapBlock(uint32_t flags, size_t mapping) {
    bool fill = (flags & LocalFill) != 0;
    bool wide = mapping >= HugePage;
    void* memory = wide ? MapHugeAligned(mapping)
                        : mmap(nullptr, mapping, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | (fill ? MAP_POPULATE : 0), -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    if (wide && HugePagesAtHand(mapping)) madvise(memory, mapping & ~(HugePage - 1), MADV_HUGEPAGE);
    if (wide && fill) PopulateForWriting(memory, mapping);
    BlockHeader* header = static_cast<BlockHeader*>(memory);
    header->mapped = mapping;
    header->lead = 0;
    return header;
}

// A block of `bytes` from the kept ones or a fresh mapping, starting at `offset` within its page
// (NoPlace: where it is); null when the system refused.
constexpr size_t NoPlace = ~size_t(0);

BlockHeader* LargeBlock(uint32_t flags, size_t bytes, size_t offset) {
    size_t mapping = MappingFor(bytes);
    if (mapping == 0) return nullptr;
    // Kept blocks hold old bytes: a zero-filled request takes a fresh mapping, zero already.
    BlockHeader* header = (flags & LocalZeroInit) ? nullptr : TakeKeptBlock(mapping);
    if (!header) header = MapBlock(flags, mapping);
    if (header && offset != NoPlace) header = PlaceBlock(header, offset);
    if (header) header->bytes = bytes;
    return header;
}
#endif

void* AllocateBlock(uint32_t flags, size_t bytes, [[maybe_unused]] const void* apart) {
#if defined(KLXQV_OWN_LARGE_BLOCKS)
    if (bytes >= MappedSmallest) {
        size_t offset = apart ? (reinterpret_cast<uintptr_t>(apart) + PageSize / 2) & (PageSize - 16) : NoPlace;
        BlockHeader* header = LargeBlock(flags, bytes, offset);
        return header ? Payload(header) : nullptr;
    }
#endif
    size_t total = bytes + sizeof(BlockHeader);
    if (total < bytes) return nullptr;
    void* memory = (flags & LocalZeroInit) ? std::calloc(total, 1) : std::malloc(total);
    if (!memory) return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(memory);
    header->bytes = bytes;
    header->mapped = 0;
    header->lead = 0;
    return Payload(header);
}

void ReleaseBlock(void* block) {
    BlockHeader* header = HeaderOf(block);
#if defined(KLXQV_OWN_LARGE_BLOCKS)
    if (header->mapped) {
        if (!KeepBlock(header)) Unmap(header);
        return;
    }
#endif
    std::free(header);
}
#endif

}  // namespace

void* LocalAllocApart(uint32_t flags, size_t bytes, const void* apart) {
    if (SeamRefuses()) {
        refusedCount.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
#ifdef _WIN32
    (void)apart;
    void* block = ::LocalAlloc(flags & ~LocalFill, bytes);
#else
    void* block = AllocateBlock(flags, bytes, apart);
#endif
    if (block) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* LocalAlloc(uint32_t flags, size_t bytes) { return LocalAllocApart(flags, bytes, nullptr); }

void* LocalFree(void* block) {
    if (!block) return nullptr;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
#ifdef _WIN32
    return ::LocalFree(block);
#else
    ReleaseBlock(block);
    return nullptr;
#endif
}

size_t FreeHugePages(const char* buddyinfo) {
    // Lines of "Node 0, zone   Normal  c0 c1 ... c10": free blocks of 2^order pages, by order.
    // A block of order 9 or more (2 MB of 4 KB pages) holds 2^(order - 9) huge pages. The DMA zone,
    // which huge pages do not use, is left out.
    size_t pages = 0;
    for (const char* line = buddyinfo; line && *line;) {
        const char* zone = std::strstr(line, "zone");
        const char* end = std::strchr(line, '\n');
        if (zone && (!end || zone < end)) {
            char* p = const_cast<char*>(zone + 4);
            while (*p == ' ' || *p == '\t') ++p;
            const char* name = p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;
            bool dma = p - name == 3 && std::strncmp(name, "DMA", 3) == 0;
            for (int order = 0; !dma && order < 40; ++order) {
                char* after;
                unsigned long count = std::strtoul(p, &after, 10);
                if (after == p || (end && after > end)) break;
                if (order >= 9) pages += size_t(count) << (order - 9);
                p = after;
            }
        }
        line = end ? end + 1 : nullptr;
    }
    return pages;
}

bool KeepsLargeBlocks() {
#if defined(KLXQV_OWN_LARGE_BLOCKS)
    return true;
#else
    return false;
#endif
}

void ReleaseKeptBlocks() {
#if defined(KLXQV_OWN_LARGE_BLOCKS)
    BlockHeader* released[KeptCount];
    {
        std::lock_guard<std::mutex> hold(keptLock);
        for (int i = 0; i < KeptCount; ++i) {
            released[i] = kept[i];
            kept[i] = nullptr;
        }
    }
    for (BlockHeader* header : released) {
        if (header) Unmap(header);
    }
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
