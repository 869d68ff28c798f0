// Helpers of the tree tests: a compact text of a subtree, link checks and record accounting.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

using namespace klxqv;

// The subtree as compact XML without escaping or layout: <a x="1">text<b/></a>.
// Walks through the links without recursion, so it serves very deep trees too.
inline std::string Dump(const XmlElement* top) {
    std::string out;
    if (top == nullptr) return "(null)";
    const XmlElement* at = top;
    for (;;) {
        out += '<';
        out += at->name ? at->name : "(null)";
        for (const XmlAttribute* a = at->attributes; a; a = a->next) {
            out += ' ';
            out += a->name ? a->name : "(null)";
            out += "=\"";
            out += a->value ? a->value : "(null)";
            out += '"';
        }
        if (at->text == nullptr && at->firstChild == nullptr) {
            out += "/>";
        } else {
            out += '>';
            if (at->text) out += at->text;
            if (at->firstChild) {
                at = at->firstChild;
                continue;
            }
            out += "</";
            out += at->name ? at->name : "(null)";
            out += '>';
        }
        // Finished `at`: go on to its next sibling, closing parents on the way up.
        for (;;) {
            if (at == top) return out;
            if (at->nextSibling) {
                at = at->nextSibling;
                break;
            }
            at = at->parent;
            out += "</";
            out += at->name ? at->name : "(null)";
            out += '>';
        }
    }
}

inline std::string Dump(const XmlDocument& document) { return Dump(document.root); }

// True when every element below `top` names its parent correctly.
inline bool LinksConsistent(const XmlElement* top) {
    if (top == nullptr) return true;
    const XmlElement* at = top;
    bool down = true;
    for (;;) {
        if (down && at->firstChild) {
            if (at->firstChild->parent != at) return false;
            at = at->firstChild;
            continue;
        }
        if (at == top) return true;
        if (at->nextSibling) {
            if (at->nextSibling->parent != at->parent) return false;
            at = at->nextSibling;
            down = true;
            continue;
        }
        at = at->parent;
        down = false;
    }
}

struct RecordCounts {
    uint64_t elements = 0;
    uint64_t attributes = 0;
};

// Calls visit(element) for each element of the subtree at `top` in document order, through the
// links (no recursion); stops early, returning false, when visit returns false.
template <typename Visit>
bool VisitSubtree(const XmlElement* top, Visit visit) {
    const XmlElement* at = top;
    bool down = true;
    for (;;) {
        if (down && !visit(at)) return false;
        if (down && at->firstChild) {
            at = at->firstChild;
            continue;
        }
        if (at == top) return true;
        if (at->nextSibling) {
            at = at->nextSibling;
            down = true;
            continue;
        }
        at = at->parent;
        down = false;
    }
}

// Elements and attributes of the subtree at `top` (inclusive).
inline RecordCounts CountTree(const XmlElement* top) {
    RecordCounts counts;
    if (top == nullptr) return counts;
    VisitSubtree(top, [&](const XmlElement* at) {
        ++counts.elements;
        for (const XmlAttribute* a = at->attributes; a; a = a->next) ++counts.attributes;
        return true;
    });
    return counts;
}

inline uint64_t FreeElementCount(const XmlDocument& document) {
    uint64_t n = 0;
    for (const XmlElement* e = document.freeElements; e; e = e->nextSibling) ++n;
    return n;
}

inline uint64_t FreeAttributeCount(const XmlDocument& document) {
    uint64_t n = 0;
    for (const XmlAttribute* a = document.freeAttributes; a; a = a->next) ++n;
    return n;
}

inline uint64_t RecordBytesUsed(const XmlDocument& document) {
    uint64_t used = 0;
    for (const PoolBlock* b = document.recordPool; b; b = b->next) used += b->used;
    return used;
}

// True when every record carved from the record pool is in the tree, on a free list, or one of
// `detachedElements` elements (with `detachedAttributes` attributes) that the test holds apart.
inline bool RecordsAccounted(const XmlDocument& document, uint64_t detachedElements = 0,
                             uint64_t detachedAttributes = 0) {
    RecordCounts tree = CountTree(document.root);
    uint64_t elements = tree.elements + FreeElementCount(document) + detachedElements;
    uint64_t attributes = tree.attributes + FreeAttributeCount(document) + detachedAttributes;
    return RecordBytesUsed(document) ==
           elements * document.elementSize + attributes * sizeof(XmlAttribute);
}

// Parses `text` into `document`, failing the test when it does not parse.
#define LOAD(document, text) ASSERT_TRUE((document).Parse(text)) << "parse error " << (document).parseErrorCode

// A cursor on the document's root.
inline XmlCursor RootCursor(XmlDocument& document) {
    XmlCursor cursor;
    cursor.Attach(&document);
    return cursor;
}

// Moves the cursor along a path of child indexes from where it stands ("0.1": first child,
// then its second child). Returns false when a step does not exist.
inline bool Descend(XmlCursor& cursor, const char* path) {
    while (*path) {
        if (*path == '.') {
            ++path;
            continue;
        }
        int index = 0;
        while (*path >= '0' && *path <= '9') index = index * 10 + (*path++ - '0');
        if (!cursor.MoveToFirstChild()) return false;
        for (int i = 0; i < index; ++i) {
            if (!cursor.MoveToNextSibling()) return false;
        }
    }
    return true;
}

// True when `s` lies inside one of the document's string blocks.
inline bool InStringPool(const XmlDocument& document, const char* s) {
    for (PoolBlock* b = document.stringPool; b; b = b->next) {
        if (s >= b->Data() && s < b->Data() + b->capacity) return true;
    }
    return false;
}

// True when every name, text and attribute string of the subtree lies in the document's pool.
inline bool AllStringsInPool(const XmlDocument& document, const XmlElement* top) {
    return VisitSubtree(top, [&](const XmlElement* at) {
        if (!InStringPool(document, at->name)) return false;
        if (at->text && !InStringPool(document, at->text)) return false;
        for (const XmlAttribute* a = at->attributes; a; a = a->next) {
            if (!InStringPool(document, a->name) || !InStringPool(document, a->value)) return false;
        }
        return true;
    });
}

inline uint64_t StringBytesUsed(const XmlDocument& document) {
    uint64_t used = 0;
    for (const PoolBlock* b = document.stringPool; b; b = b->next) used += b->used;
    return used;
}
