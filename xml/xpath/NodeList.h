// NodeList: the elements a path query selected, as an ordered set of cursor copies.
//
// Entries are NodeEntry records from the document's record pool, each with a heap cursor that
// stands on one selected element as the query's cursor stood at the moment of selection. Entries
// keep the order of first selection and no two stand on the same element. Destroying the list
// releases the cursors and hands the whole chain back to the document's free list in list order,
// so the list must be destroyed before its document is cleared or destroyed.
//
// Reading a list: Rewind, then Take until it returns false.
#pragma once

#include <cstdint>

#include "xml/XmlDocument.h"

struct XmlCursor;

struct NodeList {
    XmlDocument* document;  // supplies and takes back the entries
    NodeEntry* first;
    NodeEntry* last;
    NodeEntry* current;     // null while empty and after iteration ran past the end
    uint32_t count;
    // Index of the listed elements, owned by the list: an open-addressing hash set built once
    // the list passes IndexThreshold entries, so that the duplicate check of Add stays constant
    // time for large results. Null (linear check) below the threshold or when the heap refused.
    const XmlElement** index;
    uint32_t indexMask;     // slots of the index minus one

    enum : uint32_t { IndexThreshold = 32 };

    // An empty list whose entries come from `document`.
    explicit NodeList(XmlDocument* document);
    // Releases every entry's cursor and returns the entries to the document.
    ~NodeList();
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    XmlDocument* Document() const { return document; }
    uint32_t Count() const { return count; }
    // Adds a copy of the cursor unless an entry already stands on its element. A cursor without
    // an element, or one the document cannot give an entry (or the heap a cursor) for, is dropped.
    void Add(const XmlCursor& cursor);
    void Rewind() { current = first; }
    // Copies the current entry's cursor, every field, into `destination`. The list must not be
    // empty and `current` must be an entry.
    void CopyCurrent(XmlCursor& destination) const;
    // Moves to the next entry; false when current is null or there is no next entry.
    bool Advance();
    // Copies the current entry's cursor into `destination` and advances; false at the end.
    bool Take(XmlCursor& destination);

private:
    // The linear check of the chain, used while there is no index.
    bool Contains(const XmlElement* element) const;
    // Builds or grows the index to hold the current entries plus one; false when refused.
    bool GrowIndex();
    void IndexInsert(const XmlElement* element);
};
