// Records found by name: the elements of one wide level, or the attributes of one element, in
// their order, so that the merge and CopyElementData find a namesake without walking the whole
// level or chain each time. Internal to the toolkit.
#pragma once

#include <cstdint>

namespace klxqv {

// Items in the order they were appended; those of one name linked in that order. A hash table
// over the names (open addressing, at most three quarters full, seeded per index so that no
// input can be prepared to fill one run of probes) finds the first of a name. Memory in blocks of the platform layer; a
// refusal makes the index unusable (Usable false), and its user falls back to walking.
class NameIndex {
public:
    static const uint32_t None = 0xFFFFFFFFu;

    NameIndex();
    ~NameIndex();
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    // Makes room for `count` items in all, so that appending them allocates nothing more.
    // False, and the index unusable, when memory ran out.
    bool Reserve(uint32_t count);
    // Appends `item` named `name` (null counts as "") after the items already there. False, and
    // the index unusable, when memory ran out.
    bool Append(const char* name, void* item);
    // The entry of the first item named `name` still in the index, or None.
    uint32_t First(const char* name) const { return First(name, Hash(name)); }
    // The same with the name's Hash taken before.
    uint32_t First(const char* name, uint32_t hash) const;
    // The hash of `name` in this index (null counts as "").
    uint32_t Hash(const char* name) const;
    // Asks the processor to fetch the slot of a name (by its Hash) ahead of its lookup, so that
    // the lookups of a run of names wait for memory side by side rather than one after another.
    void Prefetch(uint32_t hash) const {
        if (slotMask != 0) __builtin_prefetch(&slots[hash & slotMask]);
    }
    // The entry of the next item of the same name, or None.
    uint32_t Next(uint32_t entry) const { return entries[entry].next; }
    // The item of an entry; entries count from 0 in the order of appending.
    void* Item(uint32_t entry) const { return entries[entry].item; }
    // Takes an entry of the item named `name` out: its item is no longer found.
    void Remove(uint32_t entry, const char* name);
    // The item appended last that is still in the index, or null.
    void* LastItem();
    // False after a refused allocation; the index must not be used then.
    bool Usable() const { return usable; }

private:
    // The entries of one name: `next` runs from the first to the last (None after it); `prev`
    // runs back and leads from the first to the last, so that a name's slot needs only its first.
    struct Entry {
        void* item;  // null once removed
        uint32_t prev;
        uint32_t next;
    };
    struct Slot {
        const char* name;  // null: free
        uint32_t hash;
        uint32_t first;  // None once every entry of the name was removed
    };

    // The slot of `name`, or the free slot where it belongs.
    uint32_t Probe(const char* name, uint32_t hash) const;
    bool GrowEntries(uint32_t capacity);
    bool GrowSlots(uint32_t names);

    Entry* entries;
    uint32_t entryCount;
    uint32_t entryCapacity;
    Slot* slots;
    uint32_t slotMask;   // slot count - 1 (a power of two), or 0 before the first append
    uint32_t slotsUsed;
    uint64_t seed;
    bool usable;
};

}  // namespace klxqv
