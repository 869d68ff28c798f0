// The checks of the fuzz entry points that change trees: links consistent, no record of the
// tree on a free list (nor one record twice), and every record carved from the pool accounted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <set>

#include "xml/XmlDocument.h"

namespace fuzzchecks {

using namespace klxqv;

inline void Check(bool condition) {
    if (!condition) std::abort();
}

struct Census {
    uint64_t elements = 0;
    uint64_t attributes = 0;
};

// Walks the tree through its links (no recursion), checking each child's parent link, and
// collects its records; a record met twice (a cycle, or a record linked twice) fails.
inline Census CheckTree(const XmlDocument& document, std::set<const void*>& records) {
    Census census;
    const XmlElement* at = document.root;
    bool down = true;
    while (at != nullptr) {
        if (down) {
            Check(records.insert(at).second);
            ++census.elements;
            for (const XmlAttribute* a = at->attributes; a != nullptr; a = a->next) {
                Check(records.insert(a).second);
                ++census.attributes;
            }
        }
        if (down && at->firstChild != nullptr) {
            Check(at->firstChild->parent == at);
            at = at->firstChild;
            continue;
        }
        if (at == document.root) break;
        if (at->nextSibling != nullptr) {
            Check(at->nextSibling->parent == at->parent);
            at = at->nextSibling;
            down = true;
            continue;
        }
        at = at->parent;
        down = false;
    }
    Check(document.root == nullptr || document.root->parent == nullptr);
    return census;
}

inline uint64_t RecordBytes(const XmlDocument& document) {
    uint64_t used = 0;
    for (const PoolBlock* b = document.recordPool; b != nullptr; b = b->next) used += b->used;
    return used;
}

inline // The whole check; `detached` elements were unlinked by RemoveElement and are on no list.
void CheckDocument(const XmlDocument& document, uint64_t detached) {
    std::set<const void*> records;
    Census census = CheckTree(document, records);
    for (const XmlElement* e = document.freeElements; e != nullptr; e = e->nextSibling) {
        Check(records.insert(e).second);  // neither in the tree nor twice on the list
        ++census.elements;
    }
    for (const XmlAttribute* a = document.freeAttributes; a != nullptr; a = a->next) {
        Check(records.insert(a).second);
        ++census.attributes;
    }
    Check(RecordBytes(document) ==
          (census.elements + detached) * document.elementSize + census.attributes * sizeof(XmlAttribute));
}

}  // namespace fuzzchecks
