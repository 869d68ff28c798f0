// The name index of wide levels and attribute chains: entries in an array, a hash table of the
// names on top, each name's entries linked both ways.
#include "xml/tree/NameIndex.h"

#include <atomic>
#include <cstring>

#include "platform/Platform.h"

namespace klxqv {

namespace {

const uint32_t FirstSlots = 64;
const uint32_t FirstEntries = 64;

// The hashes' bits kept and added (tests only).
std::atomic<uint32_t> hashesKept{0xFFFFFFFFu};
std::atomic<uint32_t> hashesSet{0};

const char* Key(const char* name) { return name != nullptr ? name : ""; }

// Blocks of the platform layer, so that the tests can refuse them as they refuse a document's.
// A block that is written whole at once (slots, entries reserved ahead) says so: a fresh one then
// gets its pages in one call rather than one fault at a time.
void* Allocate(size_t bytes, bool filled) {
    return Platform::LocalAlloc(filled ? Platform::LocalFill : Platform::LocalFixed, bytes);
}

// A different seed for every index: its address (which the system places at random) and a count.
uint64_t NewSeed(const void* index) {
    static std::atomic<uint64_t> indexes{0};
    uint64_t seed = reinterpret_cast<uintptr_t>(index) ^ (indexes.fetch_add(1, std::memory_order_relaxed) << 32);
    seed *= 0x9E3779B97F4A7C15ull;
    return seed ^ (seed >> 29);
}

// Slots for `names` names at most three quarters full: a power of two, or 0 past 2^31.
uint32_t SlotsFor(uint32_t names) {
    uint32_t count = FirstSlots;
    while (count != 0 && uint64_t(names) * 4 > uint64_t(count) * 3) count <<= 1;
    return count;
}

uint32_t Log2(uint32_t power) {
    uint32_t bits = 0;
    while ((uint32_t(1) << bits) < power) ++bits;
    return bits;
}

}  // namespace

NameIndex::NameIndex()
    : entries(nullptr), entryCount(0), entryCapacity(0), slots(nullptr), slotMask(0), slotLimit(0), slotsUsed(0),
      shift(31), seed(NewSeed(this)), usable(true) {}

NameIndex::~NameIndex() {
    Platform::LocalFree(entries);
    Platform::LocalFree(slots);
}

void NameIndex::MaskHashesForTests(uint32_t keep, uint32_t set) {
    hashesKept.store(keep, std::memory_order_relaxed);
    hashesSet.store(set, std::memory_order_relaxed);
}

// FNV-1a over the bytes from the seed, then mixed so that the high bits depend on all of them.
uint32_t NameIndex::Hash(const char* name) const {
    name = Key(name);
    uint64_t hash = seed;
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(name); *at != 0; ++at) {
        hash = (hash ^ *at) * 0x100000001B3ull;
    }
    hash ^= hash >> 32;
    hash *= 0xD6E8FEB86659FD93ull;
    return (static_cast<uint32_t>(hash ^ (hash >> 32)) & hashesKept.load(std::memory_order_relaxed)) |
           hashesSet.load(std::memory_order_relaxed);
}

uint32_t NameIndex::Probe(const char* name, uint32_t hash) const {
    uint32_t at = Home(hash);
    while (slots[at].first != None &&
           (slots[at].hash != hash || std::strcmp(entries[slots[at].first].name, name) != 0)) {
        at = (at + 1) & slotMask;
    }
    return at;
}

bool NameIndex::GrowEntries(uint32_t capacity, bool filled) {
    if (capacity <= entryCapacity) return true;
    if (uint64_t(capacity) * sizeof(Entry) > SIZE_MAX) return false;
    Entry* grown = static_cast<Entry*>(Allocate(size_t(capacity) * sizeof(Entry), filled));
    if (grown == nullptr) return false;
    if (entryCount != 0) std::memcpy(grown, entries, size_t(entryCount) * sizeof(Entry));
    Platform::LocalFree(entries);
    entries = grown;
    entryCapacity = capacity;
    return true;
}

// Slots enough for `names` names. The old slots are read front to back and each name lands at or
// after the place of the one before (twice as far on), so that the new slots are written in order
// too, apart from the run that wraps past the end.
bool NameIndex::GrowSlots(uint32_t names) {
    const uint32_t count = SlotsFor(names);
    const uint32_t oldCount = slots == nullptr ? 0 : slotMask + 1;
    if (count <= oldCount) return count != 0;
    if (uint64_t(count) * sizeof(Slot) > SIZE_MAX) return false;
    Slot* grown = static_cast<Slot*>(Allocate(size_t(count) * sizeof(Slot), true));
    if (grown == nullptr) return false;
    std::memset(grown, 0xFF, size_t(count) * sizeof(Slot));
    Slot* old = slots;
    slots = grown;
    slotMask = count - 1;
    slotLimit = uint32_t(uint64_t(count) * 3 / 4);
    shift = 32 - Log2(count);
    for (uint32_t i = 0; i < oldCount; ++i) {
        if (old[i].first == None) continue;
        uint32_t at = Home(old[i].hash);
        while (slots[at].first != None) at = (at + 1) & slotMask;
        slots[at] = old[i];
    }
    Platform::LocalFree(old);
    return true;
}

bool NameIndex::Reserve(uint32_t count) {
    if (usable && (!GrowEntries(count, true) || !GrowSlots(count))) usable = false;
    return usable;
}

bool NameIndex::Append(const char* name, void* item, uint32_t hash) {
    if (!usable) return false;
    name = Key(name);
    if (entryCount == entryCapacity) {
        const uint32_t capacity = entryCapacity == 0 ? FirstEntries : entryCapacity * 2;
        if (capacity < entryCapacity || !GrowEntries(capacity, false)) return Refuse();
    }
    if (slotsUsed >= slotLimit && !GrowSlots(slotsUsed + 1)) return Refuse();
    Slot& slot = slots[Probe(name, hash)];
    const uint32_t entry = entryCount++;
    if (slot.first == None) {
        entries[entry] = Entry{item, name, entry, None};
        slot = Slot{hash, entry};
        ++slotsUsed;
    } else {
        Entry& first = entries[slot.first];
        entries[first.prev].next = entry;
        entries[entry] = Entry{item, name, first.prev, None};
        first.prev = entry;
    }
    return true;
}

uint32_t NameIndex::First(const char* name, uint32_t hash) const {
    if (slots == nullptr) return None;
    return slots[Probe(Key(name), hash)].first;
}

// Frees slot `at` and moves back each later slot of its run that may stand there (its probes
// start at or before it), so that every name stays reachable from its home without gaps.
void NameIndex::Vacate(uint32_t at) {
    uint32_t next = at;
    for (;;) {
        next = (next + 1) & slotMask;
        if (slots[next].first == None) break;
        // How far the slot stands past its home, and past the freed one: within reach if not nearer.
        const uint32_t fromHome = (next - Home(slots[next].hash)) & slotMask;
        if (fromHome >= ((next - at) & slotMask)) {
            slots[at] = slots[next];
            at = next;
        }
    }
    slots[at].first = None;
    --slotsUsed;
}

void NameIndex::Remove(uint32_t entry) {
    Entry& gone = entries[entry];
    if (gone.item == nullptr || slots == nullptr) return;
    const uint32_t at = Probe(gone.name, Hash(gone.name));
    Slot& slot = slots[at];
    if (slot.first == None) return;
    Entry& first = entries[slot.first];
    if (entry == slot.first) {
        if (gone.next == None) {
            Vacate(at);
        } else {
            slot.first = gone.next;
            entries[gone.next].prev = gone.prev;
        }
    } else {
        entries[gone.prev].next = gone.next;
        (gone.next != None ? entries[gone.next] : first).prev = gone.prev;
    }
    gone.item = nullptr;
}

// Removed entries at the end are dropped on the way, so that each is passed over once.
void* NameIndex::LastItem() {
    while (entryCount != 0 && entries[entryCount - 1].item == nullptr) --entryCount;
    return entryCount != 0 ? entries[entryCount - 1].item : nullptr;
}

}  // namespace klxqv
