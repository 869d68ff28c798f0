// StepList: the compiled steps of a path query in order, in one array.
//
// Compilation appends steps; evaluation reads them by index, which is how it names "the steps
// that remain" (step i and those after it). The first few steps sit in the list itself; longer
// expressions move them to one heap array that doubles as it fills, so that compiling n steps
// costs O(n) time and memory and a handful of allocations. Appending may move the steps: hold
// indices, not pointers, while a list grows.
#pragma once

#include <cstdint>

#include "xml/xpath/PathStep.h"

namespace klxqv {

// The compiled steps of a path query, in order (see above).
struct StepList {
    enum : uint32_t { LocalSteps = 4 };  // steps held in the list itself

    PathStep* items;     // the `count` steps: in `local`, or in a heap array of `capacity`
    uint32_t count;      // steps in the list
    uint32_t capacity;   // steps `items` has room for

    StepList();
    ~StepList();
    StepList(const StepList&) = delete;
    StepList& operator=(const StepList&) = delete;

    // Appends a copy of `step`; false when the heap refused room for it (the list is unchanged).
    bool Append(const PathStep& step);
    // Room for a step after the last, to be built in place: the list is unchanged until Commit.
    // Null when the heap refused the room.
    PathStep* Open() { return count < capacity || Grow() ? &items[count] : nullptr; }
    // The step built after the last becomes the last.
    void Commit() { ++count; }
    PathStep& operator[](uint32_t index) { return items[index]; }              // the step at `index`
    const PathStep& operator[](uint32_t index) const { return items[index]; }  // the step at `index`
    // The first step, or null on an empty list.
    const PathStep* First() const { return count ? &items[0] : nullptr; }
    // The last step, or null on an empty list.
    const PathStep* Last() const { return count ? &items[count - 1] : nullptr; }

private:
    // Doubles the room; false when the heap refused it.
    bool Grow();
    // Room for the first steps; raw, so that an empty list costs no construction.
    alignas(PathStep) unsigned char local[LocalSteps * sizeof(PathStep)];
};

}  // namespace klxqv
