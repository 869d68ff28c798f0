// StepList: the compiled steps of a path query in order, with a current position.
//
// The list owns its links, not the steps: PopFront hands each step back to its owner. A
// StepIterator is a plain copy of the four header fields; moving a copy's position changes
// neither the list nor other copies, which is how each level of the recursive evaluation keeps
// a position of its own. Steps are not appended or removed while copies exist.
#pragma once

#include <cstdint>

namespace klxqv {

struct PathStep;  // xml/xpath/XPathQuery.h

struct StepLink {
    StepLink* next;  // toward last, or null
    StepLink* prev;  // toward first, or null
    PathStep* step;  // owned by the query, not by the link
};

// The compiled steps of a path query, in order, with a current position (see above).
struct StepList {
    StepLink* first;    // null when empty
    StepLink* last;     // null when empty
    StepLink* current;  // null only while empty
    uint32_t count;     // links in the list

    // All four fields null or zero; releases nothing.
    void Reset();
    // Adds a link for `step` at the end; `current` moves only on an empty list.
    // False when the heap refused the link (the list is unchanged).
    bool Append(PathStep* step);
    // Unlinks the first link and returns its step; null on an empty list.
    PathStep* PopFront();
    void Rewind() { current = first; }   // to the first link
    void SeekLast() { current = last; }  // to the last link
    // Moves to the next link; false on an empty list or on the last link (current stays).
    // Inline: evaluation advances a copy at every element it tests.
    bool Advance() {
        if (!current || !current->next) return false;
        current = current->next;
        return true;
    }
    // Moves to the previous link; false on an empty list or on the first link.
    bool StepBack();
    // The step at the current position, or null on an empty list.
    PathStep* Current() const { return current ? current->step : nullptr; }
    // The last step, or null on an empty list.
    PathStep* Last() const { return last ? last->step : nullptr; }
};

// A position in a StepList, made by plain assignment of the list.
typedef StepList StepIterator;

}  // namespace klxqv
