// The checks of the fuzz entry points that change trees: links consistent, no record of the
// tree on a free list (nor one record twice), and every record carved from the pool accounted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "xml/XmlDocument.h"

namespace fuzzchecks {

using namespace klxqv;

inline void Check(bool condition) {
    if (!condition) std::abort();
}

inline uint64_t RecordBytes(const XmlDocument& document) {
    uint64_t used = 0;
    for (const PoolBlock* b = document.recordPool; b != nullptr; b = b->next) used += b->used;
    return used;
}

struct Census {
    uint64_t elements = 0;
    uint64_t attributes = 0;
};

// The records met, with a bound: more than the pool holds means a cycle.
struct Records {
    std::vector<const void*> seen;
    size_t most;

    void Add(const void* record) {
        seen.push_back(record);
        Check(seen.size() <= most);
    }
    // Every record met once only.
    void CheckDistinct() {
        std::sort(seen.begin(), seen.end());
        Check(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    }
};

// Walks the tree through its links (no recursion), checking each child's parent link, and
// collects its records.
inline Census CheckTree(const XmlDocument& document, Records& records) {
    Census census;
    const XmlElement* at = document.root;
    bool down = true;
    while (at != nullptr) {
        if (down) {
            records.Add(at);
            ++census.elements;
            for (const XmlAttribute* a = at->attributes; a != nullptr; a = a->next) {
                records.Add(a);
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

// The whole check; `detached` elements were unlinked by RemoveElement and are on no list.
inline void CheckDocument(const XmlDocument& document, uint64_t detached) {
    Records records;
    records.most = size_t(RecordBytes(document) / sizeof(XmlAttribute));
    Census census = CheckTree(document, records);
    for (const XmlElement* e = document.freeElements; e != nullptr; e = e->nextSibling) {
        records.Add(e);
        ++census.elements;
    }
    for (const XmlAttribute* a = document.freeAttributes; a != nullptr; a = a->next) {
        records.Add(a);
        ++census.attributes;
    }
    records.CheckDistinct();  // no record both in the tree and on a list, nor twice in either
    Check(RecordBytes(document) ==
          (census.elements + detached) * document.elementSize + census.attributes * sizeof(XmlAttribute));
}

}  // namespace fuzzchecks
