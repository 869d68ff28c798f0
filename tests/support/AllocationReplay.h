// Replays an operation with the 1st, 2nd, ... block allocation refused, until a run passes
// without a refusal, and checks after each run that every block it took was released.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "platform/Platform.h"

using namespace klxqv;

// `run` performs the operation from scratch with its own documents, checks the outcome and
// releases everything it made before it returns. Inside it, Platform::RefusedCount() tells
// whether an allocation was refused in this run (then the documented failure is expected).
// With `andAllAfter` every allocation after the refused one is refused too.
// Returns the number of runs that met a refusal.
inline uint32_t ReplayAllocationFailures(const std::function<void()>& run, bool andAllAfter = false,
                                         uint32_t limit = 100000) {
    uint32_t nth = 1;
    for (; nth <= limit; ++nth) {
        uint32_t live = Platform::LiveBlocks();
        Platform::RefuseBlockAllocation(nth, andAllAfter);
        run();
        bool refused = Platform::RefusedCount() != 0;
        Platform::AllowBlockAllocations();
        EXPECT_EQ(Platform::LiveBlocks(), live) << "blocks leaked with allocation " << nth << " refused";
        if (!refused) break;
    }
    return nth - 1;
}
