#include "xml/xpath/NodeList.h"

#include <cstring>
#include <new>

#include "xml/tree/XmlCursor.h"

// ---- Node entries of the document (declared in xml/XmlDocument.h, defined beside their user) ----

NodeEntry* XmlDocument::AllocNodeEntry() {
    NodeEntry* entry = freeNodeEntries;
    if (entry) {
        freeNodeEntries = entry->next;
    } else {
        entry = static_cast<NodeEntry*>(PoolAlloc(sizeof(NodeEntry), &recordPool));
        if (!entry) return nullptr;
    }
    entry->next = nullptr;
    entry->prev = nullptr;
    entry->cursor = new (std::nothrow) XmlCursor();
    return entry;
}

void XmlDocument::FreeNodeEntry(NodeEntry* entry) {
    entry->next = freeNodeEntries;
    freeNodeEntries = entry;
}

// ---- NodeList ----

namespace {

// Slot of an element pointer in an index of mask + 1 slots (Fibonacci hashing).
inline uint32_t Slot(const XmlElement* element, uint32_t mask) {
    uint64_t x = uint64_t(uintptr_t(element)) * 0x9E3779B97F4A7C15ull;
    return uint32_t(x >> 32) & mask;
}

}  // namespace

NodeList::NodeList(XmlDocument* owner)
    : document(owner), first(nullptr), last(nullptr), current(nullptr), count(0), index(nullptr), indexMask(0) {}

NodeList::~NodeList() {
    // The index goes first: releasing a large block makes the C library's allocator tidy up
    // the small blocks freed just before it, which the cursors of the next list would then no
    // longer find ready.
    delete[] index;
    for (NodeEntry* entry = first; entry; entry = entry->next) delete entry->cursor;
    if (count != 0) {
        last->next = document->freeNodeEntries;
        document->freeNodeEntries = first;
    }
}

bool NodeList::Contains(const XmlElement* element) const {
    for (const NodeEntry* entry = first; entry; entry = entry->next) {
        if (entry->cursor->element == element) return true;
    }
    return false;
}

void NodeList::IndexInsert(const XmlElement* element) {
    uint32_t slot = Slot(element, indexMask);
    while (index[slot]) slot = (slot + 1) & indexMask;
    index[slot] = element;
}

bool NodeList::GrowIndex() {
    // At most half the slots in use keeps the probes short.
    uint32_t slots = 2 * IndexThreshold;
    while (slots < 2 * (count + 1)) slots *= 2;
    if (index && slots <= indexMask + 1) return true;
    const XmlElement** grown = new (std::nothrow) const XmlElement*[slots];
    if (!grown) {
        // Without an index the linear check still gives the right answer.
        delete[] index;
        index = nullptr;
        indexMask = 0;
        return false;
    }
    std::memset(grown, 0, slots * sizeof *grown);
    delete[] index;
    index = grown;
    indexMask = slots - 1;
    for (const NodeEntry* entry = first; entry; entry = entry->next) IndexInsert(entry->cursor->element);
    return true;
}

void NodeList::Add(const XmlCursor& cursor) {
    const XmlElement* element = cursor.element;
    if (!element || !document) return;
    // The duplicate check comes first, so that a repeat costs no entry and no cursor. With the
    // index, its probe also finds the slot that the new element takes.
    if (count >= IndexThreshold && (!index || 2 * (count + 1) > indexMask + 1)) GrowIndex();
    uint32_t slot = 0;
    if (index) {
        for (slot = Slot(element, indexMask); index[slot]; slot = (slot + 1) & indexMask) {
            if (index[slot] == element) return;
        }
    } else if (count != 0 && Contains(element)) {
        return;
    }
    NodeEntry* entry = document->AllocNodeEntry();
    if (!entry) return;
    if (!entry->cursor) {
        document->FreeNodeEntry(entry);
        return;
    }
    *entry->cursor = cursor;
    if (index) index[slot] = element;
    if (count == 0) {
        first = entry;
        current = entry;
    } else {
        entry->prev = last;
        last->next = entry;
    }
    last = entry;
    ++count;
}

void NodeList::CopyCurrent(XmlCursor& destination) const { destination = *current->cursor; }

bool NodeList::Advance() {
    if (!current) return false;
    current = current->next;
    return current != nullptr;
}

bool NodeList::Take(XmlCursor& destination) {
    if (!current) return false;
    CopyCurrent(destination);
    current = current->next;
    return true;
}
