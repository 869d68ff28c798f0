// What evaluation remembers: the (element, step) pairs met so far, in an open-addressing index
// over an array of visits.
#include <cstring>
#include <new>

#include "xml/xpath/Evaluation.h"

namespace klxqv {

namespace {

// Slot of a pair in an index of mask + 1 slots (Fibonacci hashing of both halves).
inline uint32_t SlotOf(const XmlElement* element, uint32_t step, uint32_t mask) {
    uint64_t x = (uint64_t(uintptr_t(element)) ^ (uint64_t(step) << 40) ^ step) * 0x9E3779B97F4A7C15ull;
    return uint32_t(x >> 32) & mask;
}

}  // namespace

PathVisits::PathVisits() : visits(localVisits), count(0), capacity(LocalVisits), slots(nullptr), mask(0) {}

PathVisits::~PathVisits() {
    if (visits != localVisits) ::operator delete(visits);
    if (slots && slots != localSlots) ::operator delete(slots);
}

uint32_t PathVisits::Find(const XmlElement* element, uint32_t step, bool make) {
    if (!slots) {
        // The index is cleared when first needed: evaluations that remember nothing pay nothing.
        if (!make) return NoVisit;
        std::memset(localSlots, 0, sizeof localSlots);
        slots = localSlots;
        mask = 2 * LocalVisits - 1;
    }
    uint32_t slot = SlotOf(element, step, mask);
    for (;; slot = (slot + 1) & mask) {
        uint32_t held = slots[slot];
        if (held == 0) break;
        const PathVisit& visit = visits[held - 1];
        if (visit.element == element && visit.step == step) return held - 1;
    }
    if (!make) return NoVisit;
    if (count == capacity) {
        if (!Grow()) return NoVisit;
        slot = SlotOf(element, step, mask);
        while (slots[slot] != 0) slot = (slot + 1) & mask;
    }
    PathVisit& visit = visits[count];
    visit.element = element;
    visit.step = step;
    visit.walkHits = 0;
    visit.walkTouches = 0;
    visit.flags = 0;
    visit.stepAttribute = nullptr;
    visit.walkAttribute = nullptr;
    slots[slot] = ++count;
    return count - 1;
}

bool PathVisits::Grow() {
    // Twice the visits, four times as many slots: at most half the slots are in use.
    if (capacity > UINT32_MAX / 8 / sizeof(PathVisit)) return false;
    uint32_t grown = 2 * capacity;
    PathVisit* moved = static_cast<PathVisit*>(::operator new(size_t(grown) * sizeof(PathVisit), std::nothrow));
    uint32_t* index = static_cast<uint32_t*>(::operator new(size_t(2 * grown) * sizeof(uint32_t), std::nothrow));
    if (!moved || !index) {
        ::operator delete(moved);
        ::operator delete(index);
        return false;
    }
    std::memcpy(static_cast<void*>(moved), visits, size_t(count) * sizeof(PathVisit));
    std::memset(index, 0, size_t(2 * grown) * sizeof(uint32_t));
    uint32_t grownMask = 2 * grown - 1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = SlotOf(moved[i].element, moved[i].step, grownMask);
        while (index[slot] != 0) slot = (slot + 1) & grownMask;
        index[slot] = i + 1;
    }
    if (visits != localVisits) ::operator delete(visits);
    if (slots != localSlots) ::operator delete(slots);
    visits = moved;
    slots = index;
    capacity = grown;
    mask = grownMask;
    return true;
}

}  // namespace klxqv
