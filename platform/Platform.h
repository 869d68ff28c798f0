// The platform layer: the few operating-system calls the library makes, in one place.
// On Windows they are the real Win32 calls; on Linux our own functions of the same role.
// Everything above platform/ calls these and includes no system header of one target only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klxqv::Platform {

// Flags of LocalAlloc, with Win32's values.
enum : uint32_t {
    LocalFixed = 0x0000,     // LMEM_FIXED: a plain, not zero-filled block
    LocalZeroInit = 0x0040,  // LMEM_ZEROINIT
};

// Obtains a block of `bytes` bytes; null when refused (or when a test seam refuses it).
void* LocalAlloc(uint32_t flags, size_t bytes);
// Releases a block of LocalAlloc; null is harmless. Returns null, as Win32 does on success.
// On Linux (glibc) the two blocks of 1 MB to 64 MB released last are kept and handed out again
// for requests of at least half their size, so that a document parsed or written again reuses
// its pages instead of having fresh ones mapped; KeepsLargeBlocks says whether this build does.
void* LocalFree(void* block);
bool KeepsLargeBlocks();
// Milliseconds since an arbitrary start, cut to 32 bits (or the value a test has set).
uint32_t GetTickCount();

// A hint for a large block about to be filled from start to end: on Linux its 2 MB-aligned
// middle is offered huge pages, so that the kernel supplies it in a few faults instead of one
// per 4 KB page. Nothing changes when it is declined; elsewhere it does nothing.
void AdviseLargeBlock(void* block, size_t bytes);

// ---- Test seams: cheap enough to stay in every build. ----

// Refuse the nth block allocation from now (1 = the next one); with `andAllAfter`
// every allocation from that one on is refused as well.
void RefuseBlockAllocation(uint32_t nth, bool andAllAfter);
// Let every block allocation succeed again.
void AllowBlockAllocations();
// Blocks obtained with LocalAlloc and not yet released (for leak checks in tests).
uint32_t LiveBlocks();
// Number of LocalAlloc calls so far, refused ones included.
uint32_t BlockAllocationCount();
// Allocations refused since the last RefuseBlockAllocation or AllowBlockAllocations.
uint32_t RefusedCount();

// Make GetTickCount return `ticks` until ClearTickCount.
void SetTickCount(uint32_t ticks);
void ClearTickCount();

}  // namespace klxqv::Platform
