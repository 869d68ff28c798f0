// The name index of wide levels and attribute chains against a plain model of it: the items of
// each name in their order, entries removed, the last item, growth, refused blocks; and names
// whose hashes are made to collide (all of them, or all but a few high bits), which the index
// must still tell apart by their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "xml/tree/NameIndex.h"

using namespace klxqv;

namespace {

// Hashes masked for the life of the guard.
struct MaskedHashes {
    explicit MaskedHashes(uint32_t keep, uint32_t set = 0) { NameIndex::MaskHashesForTests(keep, set); }
    ~MaskedHashes() { NameIndex::MaskHashesForTests(0xFFFFFFFFu); }
};

struct Numbers {
    uint32_t state;
    uint32_t Next(uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    }
};

// What the index should hold: every entry in the order of appending, live or removed.
struct Model {
    struct Entry {
        std::string name;
        int item;
        bool live;
    };
    std::vector<Entry> entries;

    void Append(const std::string& name, int item) { entries.push_back({name, item, true}); }
    // As NameIndex::LastItem: removed entries at the end are dropped.
    int LastItem() {
        while (!entries.empty() && !entries.back().live) entries.pop_back();
        return entries.empty() ? -1 : entries.back().item;
    }
    std::vector<int> ItemsOf(const std::string& name) const {
        std::vector<int> items;
        for (const Entry& entry : entries) {
            if (entry.live && entry.name == name) items.push_back(entry.item);
        }
        return items;
    }
};

std::vector<int> ItemsOf(const NameIndex& index, const std::string& name) {
    std::vector<int> items;
    for (uint32_t entry = index.First(name.c_str()); entry != NameIndex::None; entry = index.Next(entry)) {
        items.push_back(int(reinterpret_cast<intptr_t>(index.Item(entry))) - 1);
        if (items.size() > 100000) break;  // a loop in the links
    }
    return items;
}

void* ItemFor(int item) { return reinterpret_cast<void*>(intptr_t(item) + 1); }

// The name of number k: "" for 0, so that the empty name (null's) is among them.
std::string NameFor(uint32_t k) { return k == 0 ? std::string() : "n" + std::to_string(k); }

// Appends (some to names already there), removals and LastItem calls in a random order, checked
// against the model after every step for a few names and at the end for all of them.
void RunAgainstModel(uint32_t seed, uint32_t names, uint32_t steps) {
    // The index keeps the names' pointers, as it keeps a document's.
    std::vector<std::string> stored;
    for (uint32_t k = 0; k < names; ++k) stored.push_back(NameFor(k));
    Numbers numbers{seed};
    NameIndex index;
    Model model;
    int items = 0;
    for (uint32_t step = 0; step < steps; ++step) {
        const uint32_t what = numbers.Next(10);
        if (what < 6 || model.entries.empty()) {
            const std::string& name = stored[numbers.Next(names)];
            ASSERT_TRUE(index.Append(name.empty() && numbers.Next(2) == 0 ? nullptr : name.c_str(), ItemFor(items)));
            model.Append(name, items++);
        } else if (what < 9) {
            const uint32_t entry = numbers.Next(uint32_t(model.entries.size()));
            index.Remove(entry);  // a removed one again changes nothing
            model.entries[entry].live = false;
        } else {
            const int last = model.LastItem();
            void* found = index.LastItem();
            ASSERT_EQ(found == nullptr ? -1 : int(reinterpret_cast<intptr_t>(found)) - 1, last);
        }
        const std::string probe = NameFor(numbers.Next(names));
        ASSERT_EQ(ItemsOf(index, probe), model.ItemsOf(probe)) << "name \"" << probe << "\" at step " << step;
    }
    for (uint32_t k = 0; k < names + 5; ++k) {
        ASSERT_EQ(ItemsOf(index, NameFor(k)), model.ItemsOf(NameFor(k))) << "name \"" << NameFor(k) << "\"";
    }
}

// Masks of the hashes: none; the four high bits alone (the ones that place a name), so that
// runs of slots hold many names of one hash; one bit; every hash the same.
const uint32_t Masks[] = {0xFFFFFFFFu, 0xF0000000u, 0x80000000u, 0u};

TEST(NameIndexTest, FollowsTheModelWhateverTheHashes) {
    for (uint32_t mask : Masks) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        MaskedHashes masked(mask);
        RunAgainstModel(1, 40, 3000);     // few names: long chains of namesakes
        RunAgainstModel(2, 2000, 3000);   // mostly distinct names: the slots grow, slots are freed
        RunAgainstModel(3, 3, 500);       // names emptied and taken up again
    }
}

// A name whose hash collides in full with another's is not found through it, nor is a name
// that was never appended; removing one name leaves its collider found.
TEST(NameIndexTest, CollidingNamesAreToldApart) {
    MaskedHashes masked(0);
    NameIndex index;
    const char* names[] = {"a", "b", "ab", "ba", "", "a "};
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(index.Append(names[i], ItemFor(i)));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ItemsOf(index, names[i]), std::vector<int>{i}) << names[i];
    EXPECT_EQ(index.First("c"), NameIndex::None);
    EXPECT_EQ(index.First("a\x01"), NameIndex::None);
    EXPECT_EQ(index.First(nullptr), index.First(""));
    index.Remove(index.First("b"));
    EXPECT_EQ(index.First("b"), NameIndex::None);
    for (int i : {0, 2, 3, 4, 5}) EXPECT_EQ(ItemsOf(index, names[i]), std::vector<int>{i}) << names[i];
}

// Removing a name whose slot others passed over on their way (a run of slots) keeps those
// reachable, wherever in the run it stood and whether or not the run wraps past the table's end.
TEST(NameIndexTest, RemovalsInsideARunOfSlots) {
    struct Case {
        const char* what;
        uint32_t keep;
        uint32_t set;
    };
    static const Case cases[] = {
        {"one run from the first slot", 0, 0},
        {"one run from the last slot, wrapping", 0, 0xFFFFFFFFu},
        {"runs from a few places", 0xF8000000u, 0},
        {"runs from a few places near the end", 0x0C000000u, 0xF0000000u},
    };
    for (const Case& c : cases) {
        for (int gone = 0; gone < 30; ++gone) {
            SCOPED_TRACE(std::string(c.what) + ", removed " + std::to_string(gone));
            MaskedHashes masked(c.keep, c.set);
            NameIndex index;
            std::vector<std::string> stored;
            for (int i = 0; i < 40; ++i) stored.push_back(NameFor(uint32_t(i + 1)));
            for (int i = 0; i < 40; ++i) ASSERT_TRUE(index.Append(stored[i].c_str(), ItemFor(i)));
            index.Remove(uint32_t(gone));
            index.Remove(uint32_t(39 - gone));
            for (int i = 0; i < 40; ++i) {
                const bool removed = i == gone || i == 39 - gone;
                EXPECT_EQ(ItemsOf(index, NameFor(uint32_t(i + 1))), removed ? std::vector<int>{} : std::vector<int>{i});
            }
            // Taken up again: found after the others of the run.
            ASSERT_TRUE(index.Append(stored[gone].c_str(), ItemFor(100)));
            EXPECT_EQ(ItemsOf(index, NameFor(uint32_t(gone + 1))), std::vector<int>{100});
        }
    }
}

// A refused block makes the index unusable and is reported, and nothing leaks.
TEST(NameIndexTest, RefusedBlocks) {
    uint32_t failures = 0;
    ReplayAllocationFailures([&] {
        NameIndex index;
        static std::vector<std::string> stored;
        for (uint32_t k = uint32_t(stored.size()); k < 500; ++k) stored.push_back(NameFor(k));
        bool ok = index.Reserve(10);
        for (int i = 0; ok && i < 500; ++i) ok = index.Append(stored[i].c_str(), ItemFor(i));
        EXPECT_EQ(index.Usable(), ok);
        if (!ok) {
            ++failures;
            EXPECT_FALSE(index.Append("late", ItemFor(0)));
            EXPECT_NE(Platform::RefusedCount(), 0u);
        }
    });
    EXPECT_GT(failures, 2u);
}

}  // namespace
