// The platform layer: the few operating-system calls the library makes, in one place.
// On Windows they are the real Win32 calls; on Linux our own functions of the same role.
// Everything above platform/ calls these and includes no system header of one target only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klxqv::Platform {

// Flags of LocalAlloc: Win32's values, and one of this layer's own.
enum : uint32_t {
    LocalFixed = 0x0000,     // LMEM_FIXED: a plain, not zero-filled block
    LocalZeroInit = 0x0040,  // LMEM_ZEROINIT
    LocalFill = 0x10000,     // the caller writes the whole block at once (never passed to Win32)
};

// Obtains a block of `bytes` bytes; null when refused (or when a test seam refuses it).
// On Linux a block of 128 KB or more is mapped by this layer: with LocalFill a fresh one gets all
// its pages in one call instead of one fault per 4 KB page, and a fresh one of 2 MB or more
// starts on a 2 MB boundary and is offered huge pages when the system has them free (without,
// finding them would cost more than it saves).
void* LocalAlloc(uint32_t flags, size_t bytes);
// As LocalAlloc; where this layer maps the block itself (see above), its start is placed half a
// page (2 KB modulo 4 KB) from `apart`. A pass that reads near `apart` while it writes the block
// at about the same pace then never stores to an address whose low twelve bits equal those of
// the bytes it reads next, which the processor would take for the same address and wait on.
// With a null `apart`, or elsewhere, exactly LocalAlloc.
void* LocalAllocApart(uint32_t flags, size_t bytes, const void* apart);
// Releases a block of LocalAlloc; null is harmless. Returns null, as Win32 does on success.
// On Linux the blocks of 128 KB to 64 MB released last (four of 4 MB or more, 128 MB in all,
// and 28 smaller ones, 32 MB in all) are kept and handed out again for requests of at least half their size, so that a document parsed,
// written or merged again reuses its pages instead of having fresh ones supplied;
// KeepsLargeBlocks says whether this build does.
void* LocalFree(void* block);
bool KeepsLargeBlocks();
// Returns the kept blocks to the system (a program done with large documents may call it).
void ReleaseKeptBlocks();
// The free huge pages (2 MB) that the text of Linux's /proc/buddyinfo reports; 0 for any other text.
size_t FreeHugePages(const char* buddyinfo);
// Milliseconds since an arbitrary start, cut to 32 bits (or the value a test has set).
uint32_t GetTickCount();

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
