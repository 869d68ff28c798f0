// Records found by name: the elements of one wide level, or the attributes of one element, in
// their order, so that the merge and CopyElementData find a namesake without walking the whole
// level or chain each time. Internal to the toolkit.
#pragma once

#include <cstdint>

namespace klxqv {

// Items in the order they were appended; those of one name linked in that order. A hash table
// over the names (open addressing, at most three quarters full, seeded per index so that no
// input can be prepared to fill one run of probes) finds the first of a name. Its slots are 8
// bytes, the name's hash and its first entry, so that a lookup that misses reads the slots alone
// and 80,000 names fit in 1 MB. Memory in blocks of the platform layer; a refusal makes the
// index unusable (Usable false), and its user falls back to walking.
class NameIndex {
public:
    static constexpr uint32_t None = 0xFFFFFFFFu;
    // How many items ahead of its append or lookup a run of them fetches an item's slot.
    static constexpr uint32_t LookAhead = 8;

    NameIndex();
    ~NameIndex();
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    // Makes room for `count` items in all, so that appending them allocates nothing more.
    // False, and the index unusable, when memory ran out.
    bool Reserve(uint32_t count);
    // Room for `more` items after those appended so far (removed ones included); as Reserve.
    bool ReserveMore(uint32_t more) {
        const uint64_t count = uint64_t(entryCount) + more;
        return Reserve(count < None ? uint32_t(count) : None);
    }
    // True when the next Append must find more room.
    bool Full() const { return entryCount == entryCapacity; }
    // Appends `item` named `name` (null counts as "") after the items already there. False, and
    // the index unusable, when memory ran out.
    bool Append(const char* name, void* item) { return Append(name, item, Hash(name)); }
    // The same with the name's Hash taken before.
    bool Append(const char* name, void* item, uint32_t hash);
    // Appends the records of a chain from `first` on (linked through `next`, named by their
    // `name`), with room reserved for `room` items in all; each record's slot is fetched
    // LookAhead records ahead. False, and the index unusable, when memory ran out.
    template <typename Record>
    bool AppendChain(Record* first, Record* Record::*next, uint32_t room);
    // The entry of the first item named `name` still in the index, or None.
    uint32_t First(const char* name) const { return First(name, Hash(name)); }
    // The same with the name's Hash taken before.
    uint32_t First(const char* name, uint32_t hash) const;
    // The hash of `name` in this index (null counts as "").
    uint32_t Hash(const char* name) const;
    // Asks the processor to fetch the slot of a name (by its Hash) ahead of its lookup, so that
    // the lookups of a run of names wait for memory side by side rather than one after another.
    void Prefetch(uint32_t hash) const {
        if (slots != nullptr) __builtin_prefetch(&slots[Home(hash)]);
    }
    // The entry of the next item of the same name, or None.
    uint32_t Next(uint32_t entry) const { return entries[entry].next; }
    // The item of an entry; entries count from 0 in the order of appending.
    void* Item(uint32_t entry) const { return entries[entry].item; }
    // Takes an entry out: its item is no longer found.
    void Remove(uint32_t entry);
    // The item appended last that is still in the index, or null.
    void* LastItem();
    // False after a refused allocation; the index must not be used then.
    bool Usable() const { return usable; }

    // Tests only: every hash taken from now on keeps the bits of `keep` and has those of `set`
    // added, so that distinct names share hashes and runs of slots (the high bits place a name in
    // the table: all set, every name starts at its last slot). (All ones, 0) is the normal state.
    static void MaskHashesForTests(uint32_t keep, uint32_t set = 0);

private:
    // The entries of one name: `next` runs from the first to the last (None after it); `prev`
    // runs back and leads from the first to the last, so that a name's slot needs only its first.
    struct Entry {
        void* item;        // null once removed
        const char* name;  // what the slot of its name is compared by
        uint32_t prev;
        uint32_t next;
    };
    // A name present: its hash and its first entry. A name whose entries were all removed gives
    // its slot up, so that `first` always leads to a live entry.
    struct Slot {
        uint32_t hash;
        uint32_t first;  // None: free
    };

    // Where a hash's probes start: its high bits, so that a table twice as large keeps the
    // names in their order and is filled from the old one front to back.
    uint32_t Home(uint32_t hash) const { return hash >> shift; }
    // The slot of `name`, or the free slot where it belongs.
    uint32_t Probe(const char* name, uint32_t hash) const;
    void Vacate(uint32_t at);
    bool GrowEntries(uint32_t capacity, bool filled);
    bool GrowSlots(uint32_t names);
    bool Refuse() {
        usable = false;
        return false;
    }

    Entry* entries;
    uint32_t entryCount;
    uint32_t entryCapacity;
    Slot* slots;
    uint32_t slotMask;   // slot count - 1 (a power of two), or 0 before the first append
    uint32_t slotLimit;  // the names the slots take before they grow
    uint32_t slotsUsed;
    uint32_t shift;      // 32 - log2(slot count)
    uint64_t seed;
    bool usable;
};

template <typename Record>
bool NameIndex::AppendChain(Record* first, Record* Record::*next, uint32_t room) {
    if (!Reserve(room)) return false;
    // The hashes of the next LookAhead records, in a ring; their slots asked for as they are taken.
    uint32_t hashes[LookAhead];
    Record* ahead = first;
    for (uint32_t i = 0; i < LookAhead && ahead != nullptr; ++i, ahead = ahead->*next) {
        hashes[i] = Hash(ahead->name);
        Prefetch(hashes[i]);
    }
    for (uint32_t i = 0; first != nullptr; first = first->*next, ++i) {
        const uint32_t hash = hashes[i % LookAhead];
        if (ahead != nullptr) {
            hashes[i % LookAhead] = Hash(ahead->name);
            Prefetch(hashes[i % LookAhead]);
            ahead = ahead->*next;
        }
        if (!Append(first->name, first, hash)) return false;
    }
    return true;
}

}  // namespace klxqv
