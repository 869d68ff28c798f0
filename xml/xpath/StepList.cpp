#include "xml/xpath/StepList.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace klxqv {

// Steps are copied and moved as bytes: their strings belong to the query, not to them.
static_assert(std::is_trivially_copyable<PathStep>::value, "steps move as bytes");

StepList::StepList() : items(reinterpret_cast<PathStep*>(local)), count(0), capacity(LocalSteps) {}

StepList::~StepList() {
    if (items != reinterpret_cast<PathStep*>(local)) ::operator delete(items);
}

bool StepList::Grow() {
    // Doubling: n steps move O(n) steps in all.
    if (capacity > UINT32_MAX / 2 / sizeof(PathStep)) return false;
    uint32_t grown = 2 * capacity;
    void* block = ::operator new(size_t(grown) * sizeof(PathStep), std::nothrow);
    if (!block) return false;
    std::memcpy(block, items, size_t(count) * sizeof(PathStep));
    if (items != reinterpret_cast<PathStep*>(local)) ::operator delete(items);
    items = static_cast<PathStep*>(block);
    capacity = grown;
    return true;
}

bool StepList::Append(const PathStep& step) {
    PathStep* room = Open();
    if (!room) return false;
    std::memcpy(static_cast<void*>(room), &step, sizeof(PathStep));
    Commit();
    return true;
}

}  // namespace klxqv
