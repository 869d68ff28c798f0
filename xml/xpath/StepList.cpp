#include "xml/xpath/StepList.h"

#include <new>

namespace klxqv {

void StepList::Reset() {
    first = nullptr;
    last = nullptr;
    current = nullptr;
    count = 0;
}

bool StepList::Append(PathStep* step) {
    StepLink* link = new (std::nothrow) StepLink;
    if (!link) return false;
    link->next = nullptr;
    link->prev = last;
    link->step = step;
    if (last) {
        last->next = link;
    } else {
        first = link;
        current = link;
    }
    last = link;
    ++count;
    return true;
}

PathStep* StepList::PopFront() {
    StepLink* link = first;
    if (!link) return nullptr;
    first = link->next;
    if (first) {
        first->prev = nullptr;
    } else {
        last = nullptr;
    }
    if (current == link) current = first;
    PathStep* step = link->step;
    delete link;
    --count;
    return step;
}

bool StepList::StepBack() {
    if (!current || !current->prev) return false;
    current = current->prev;
    return true;
}

}  // namespace klxqv
