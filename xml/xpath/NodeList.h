// NodeList: the elements a path query selected, as an ordered set of cursor copies.
//
// Entries are NodeEntry records from the document's record pool, each with a cursor (from heap
// blocks the list owns) that stands on one selected element as the query's cursor stood at the moment of selection. Entries
// keep the order of first selection and no two stand on the same element. Destroying the list
// releases the cursors and hands the whole chain back to the document's free list in list order,
// so the list must be destroyed before its document is cleared or destroyed.
//
// Reading a list: Rewind, then Take until it returns false.
#pragma once

#include <cstdint>
#include <new>

#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

namespace klxqv {

// The elements a path query selected (see above).
struct NodeList {
    XmlDocument* document;  // supplies and takes back the entries
    NodeEntry* first;       // null while empty
    NodeEntry* last;        // null while empty
    NodeEntry* current;     // null while empty and after iteration ran past the end
    uint32_t count;         // entries in the list
    // Index of the listed elements, owned by the list: an open-addressing hash set built once
    // the list passes IndexThreshold entries, so that the duplicate check of Add stays constant
    // time for large results. Its slots lie in pages of IndexPageSlots pointers under a tree of
    // directory pages of the same size, taken as they are first needed: no allocation of the
    // index is larger than one page, and pages of an outgrown index are reused, not released,
    // while the list lives.
    void** indexRoot;     // the top page, or null: no index (linear check)
    void* indexSpare;     // pages of an outgrown index, chained through their first slot
    uint32_t indexMask;   // slots minus one
    uint32_t indexHeight; // directory levels above the slot pages
    // The entries' cursors, owned by the list: the first few in the list itself, then heap
    // blocks of growing size, the newest first, chained through their first word, so that a
    // large result costs a few allocations instead of one per entry. Released together when the
    // list goes.
    void* cursorBlock;     // newest heap block, or null
    XmlCursor* cursorNext; // next free cursor slot
    uint32_t cursorsLeft;  // free slots from cursorNext on
    uint32_t cursorBlockSize; // slots of the newest block (LocalCursors before the first)

    enum : uint32_t { IndexThreshold = 32, IndexPageShift = 6, IndexPageSlots = 1u << IndexPageShift };
    enum : uint32_t { LocalCursors = 4, LargestCursorBlock = 2048 };

    // An empty list whose entries come from `document`.
    explicit NodeList(XmlDocument* document);
    // Releases every entry's cursor and returns the entries to the document.
    ~NodeList();
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    XmlDocument* Document() const { return document; }  // the document of the entries
    uint32_t Count() const { return count; }            // the number of selected elements
    // Adds a copy of the cursor unless an entry already stands on its element. A cursor without
    // an element, or one the document cannot give an entry (or the heap a cursor) for, is dropped.
    void Add(const XmlCursor& cursor);
    // Add for a caller that knows no entry stands on the cursor's element: the same entry at
    // the end, without the duplicate check. Inline for the common case, a free entry and a
    // cursor slot at hand.
    void AddNew(const XmlCursor& cursor) { AddNewAt(cursor, cursor.element, cursor.depth); }
    void Rewind() { current = first; }  // back to the first entry
    // Copies the current entry's cursor, every field, into `destination`. The list must not be
    // empty and `current` must be an entry.
    void CopyCurrent(XmlCursor& destination) const;
    // Moves to the next entry; false when current is null or there is no next entry.
    bool Advance();
    // Copies the current entry's cursor into `destination` and advances; false at the end.
    bool Take(XmlCursor& destination);

private:
    friend struct PathEvaluation;
    // AddNew of the cursor moved onto `element` at `depth`; the evaluation's way, which need
    // not move its own cursor first.
    void AddNewAt(const XmlCursor& cursor, XmlElement* element, int16_t depth) {
        NodeEntry* entry = document ? document->freeNodeEntries : nullptr;
        if (!entry || cursorsLeft == 0 || indexRoot || !element) {
            AddNewSlowly(cursor, element, depth);
            return;
        }
        document->freeNodeEntries = entry->next;
        Link(entry, cursor, element, depth);
    }
    // AddNewAt when the list has an index, or needs a new entry or cursor block.
    void AddNewSlowly(const XmlCursor& cursor, XmlElement* element, int16_t depth);
    // Takes an entry and a cursor copy of `cursor` for it and links it in at the end; nothing
    // is added when the document or the heap refuses.
    void Append(const XmlCursor& cursor);
    // Puts a copy of the cursor, moved onto `element` at `depth`, into the next free slot and
    // links the entry in at the end.
    void Link(NodeEntry* entry, const XmlCursor& cursor, XmlElement* element, int16_t depth) {
        XmlCursor* copy = new (cursorNext) XmlCursor(cursor);
        copy->element = element;
        copy->depth = depth;
        entry->cursor = copy;
        ++cursorNext;
        --cursorsLeft;
        entry->next = nullptr;
        entry->prev = last;
        if (count == 0) {
            first = entry;
            current = entry;
        } else {
            last->next = entry;
        }
        last = entry;
        ++count;
    }
    // A free slot for one cursor, from a new block when the newest one is full; null when
    // the heap refuses.
    void* CursorSlot();
    // The linear check of the chain, used while there is no index.
    bool Contains(const XmlElement* element) const;
    // Builds the index anew with room for the entries plus one; false (no index) when refused.
    bool GrowIndex();
    // The slot page that holds `slot`; null when it was never needed (all its slots are empty)
    // or, with `make`, when the heap refused a page on the way.
    void** IndexPage(uint32_t slot, bool make);
    // Puts an element known not to be in the index into its first free slot; false (the index
    // dropped) when a page was refused.
    bool IndexInsert(const XmlElement* element, uint32_t slot);
    // A zeroed page, from the spare ones first; null when refused.
    void** TakePage();
    // Moves the page and every page below it onto the spare chain.
    void SparePages(void** page, uint32_t height);
    // Releases every page of the index, spare ones included; the list falls back to the
    // linear check.
    void DropIndex();

    // The first cursors; raw, so that a list costs no construction of them.
    alignas(XmlCursor) unsigned char localCursors[LocalCursors * sizeof(XmlCursor)];
};

}  // namespace klxqv
