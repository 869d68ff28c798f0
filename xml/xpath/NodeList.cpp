#include "xml/xpath/NodeList.h"

#include <new>
#include <type_traits>

#include "xml/tree/XmlCursor.h"

namespace klxqv {

// ---- Node entries of the document (declared in xml/XmlDocument.h, defined beside their user) ----

namespace {

// An entry from the free list, or else from the record pool, unlinked and without a cursor.
inline NodeEntry* TakeEntry(XmlDocument* document) {
    NodeEntry* entry = document->freeNodeEntries;
    if (entry) {
        document->freeNodeEntries = entry->next;
    } else {
        entry = static_cast<NodeEntry*>(document->PoolAlloc(sizeof(NodeEntry), &document->recordPool));
        if (!entry) return nullptr;
    }
    entry->next = nullptr;
    entry->prev = nullptr;
    entry->cursor = nullptr;
    return entry;
}

// Where the cursors of a block begin: after its chain link, suitably aligned.
const size_t CursorBlockHeader = sizeof(void*) > alignof(XmlCursor) ? sizeof(void*) : alignof(XmlCursor);

}  // namespace

NodeEntry* XmlDocument::AllocNodeEntry() {
    NodeEntry* entry = TakeEntry(this);
    if (entry) entry->cursor = new (std::nothrow) XmlCursor();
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
    : document(owner),
      first(nullptr),
      last(nullptr),
      current(nullptr),
      count(0),
      indexRoot(nullptr),
      indexSpare(nullptr),
      indexMask(0),
      indexHeight(0),
      cursorBlock(nullptr),
      cursorNext(reinterpret_cast<XmlCursor*>(localCursors)),
      cursorsLeft(LocalCursors),
      cursorBlockSize(LocalCursors) {}

NodeList::~NodeList() {
    DropIndex();
    // The cursors need no destruction of their own; their blocks go in one sweep.
    static_assert(std::is_trivially_destructible<XmlCursor>::value, "cursor blocks are released unrun");
    while (void* block = cursorBlock) {
        cursorBlock = *static_cast<void**>(block);
        ::operator delete(block);
    }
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

void** NodeList::TakePage() {
    void** page = static_cast<void**>(indexSpare);
    if (page) {
        indexSpare = page[0];
    } else {
        page = new (std::nothrow) void*[IndexPageSlots];
        if (!page) return nullptr;
    }
    for (uint32_t i = 0; i < IndexPageSlots; ++i) page[i] = nullptr;
    return page;
}

void NodeList::SparePages(void** page, uint32_t height) {
    // The tree is a few levels high at most (six bits of the slot number per level).
    if (height > 0) {
        for (uint32_t i = 0; i < IndexPageSlots; ++i) {
            if (page[i]) SparePages(static_cast<void**>(page[i]), height - 1);
        }
    }
    page[0] = indexSpare;
    indexSpare = page;
}

void NodeList::DropIndex() {
    if (indexRoot) SparePages(indexRoot, indexHeight);
    indexRoot = nullptr;
    while (void** page = static_cast<void**>(indexSpare)) {
        indexSpare = page[0];
        delete[] page;
    }
}

void** NodeList::IndexPage(uint32_t slot, bool make) {
    void** page = indexRoot;
    for (uint32_t level = indexHeight; level > 0; --level) {
        void*& below = page[(slot >> (IndexPageShift * level)) & (IndexPageSlots - 1)];
        if (!below) {
            if (!make) return nullptr;
            below = TakePage();
            if (!below) return nullptr;
        }
        page = static_cast<void**>(below);
    }
    return page;
}

bool NodeList::IndexInsert(const XmlElement* element, uint32_t slot) {
    for (;; slot = (slot + 1) & indexMask) {
        void** page = IndexPage(slot, true);
        if (!page) {
            // Without every element in it the index would miss repeats: drop it.
            DropIndex();
            return false;
        }
        void*& held = page[slot & (IndexPageSlots - 1)];
        if (!held) {
            held = const_cast<XmlElement*>(element);
            return true;
        }
    }
}

bool NodeList::GrowIndex() {
    // At most half the slots in use keeps the probes short.
    uint32_t bits = IndexPageShift;
    while ((uint64_t(1) << bits) < 2 * (uint64_t(count) + 1)) ++bits;
    if (indexRoot && (uint64_t(1) << bits) <= uint64_t(indexMask) + 1) return true;
    if (indexRoot) SparePages(indexRoot, indexHeight);
    indexRoot = TakePage();
    if (!indexRoot) {
        DropIndex();
        return false;
    }
    indexMask = uint32_t((uint64_t(1) << bits) - 1);
    indexHeight = (bits - 1) / IndexPageShift;
    for (const NodeEntry* entry = first; entry; entry = entry->next) {
        const XmlElement* element = entry->cursor->element;
        if (!IndexInsert(element, Slot(element, indexMask))) return false;
    }
    return true;
}

void NodeList::Add(const XmlCursor& cursor) {
    const XmlElement* element = cursor.element;
    if (!element || !document) return;
    // The duplicate check comes first, so that a repeat costs no entry and no cursor.
    if (count >= IndexThreshold && (!indexRoot || 2 * (uint64_t(count) + 1) > uint64_t(indexMask) + 1)) GrowIndex();
    uint32_t slot = 0;
    void** page = nullptr;
    if (indexRoot) {
        slot = Slot(element, indexMask);
        page = IndexPage(slot, false);
        while (page) {
            const void* held = page[slot & (IndexPageSlots - 1)];
            if (!held) break;
            if (held == element) return;
            slot = (slot + 1) & indexMask;
            // The next page only when the probe crosses into it.
            if ((slot & (IndexPageSlots - 1)) == 0) page = IndexPage(slot, false);
        }
    } else if (count != 0 && Contains(element)) {
        return;
    }
    uint32_t before = count;
    Append(cursor);
    if (count == before) return;
    // The probe ended on the free slot, or on a page not taken yet: the insert starts there.
    if (page) {
        page[slot & (IndexPageSlots - 1)] = const_cast<XmlElement*>(element);
    } else if (indexRoot) {
        IndexInsert(element, slot);
    }
}

void NodeList::AddNewSlowly(const XmlCursor& cursor, XmlElement* element, int16_t depth) {
    XmlCursor moved = cursor;
    moved.element = element;
    moved.depth = depth;
    // An index, once built, must hold every element: such a list takes the checked path.
    if (indexRoot || !element || !document) {
        Add(moved);
        return;
    }
    Append(moved);
}

void* NodeList::CursorSlot() {
    if (cursorsLeft == 0) {
        // Blocks of 16, 64, 256, 1024, then 2048 cursors: few allocations for a large result,
        // none larger than the C library serves from its heap.
        uint32_t slots = cursorBlockSize < LargestCursorBlock / 4 ? 4 * cursorBlockSize : uint32_t(LargestCursorBlock);
        void* block = ::operator new(CursorBlockHeader + size_t(slots) * sizeof(XmlCursor), std::nothrow);
        if (!block) return nullptr;
        *static_cast<void**>(block) = cursorBlock;
        cursorBlock = block;
        cursorBlockSize = slots;
        cursorNext = reinterpret_cast<XmlCursor*>(static_cast<char*>(block) + CursorBlockHeader);
        cursorsLeft = slots;
    }
    return cursorNext;
}

void NodeList::Append(const XmlCursor& cursor) {
    if (!CursorSlot()) return;
    NodeEntry* entry = TakeEntry(document);
    // The slot is spent only once the entry is had.
    if (entry) Link(entry, cursor, cursor.element, cursor.depth);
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

}  // namespace klxqv
