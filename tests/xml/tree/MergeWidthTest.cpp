// Merges of wide levels: MergeByName gives the same destination, the same copies in the same
// order and the same cursors as the scan of every element, while it offers the visitor only the
// namesakes; CopyElementData of an element with many attributes follows StoreAttribute's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "tests/xml/tree/TreeSupport.h"
#include "xml/tree/NameIndex.h"

using namespace klxqv;

namespace {

// Where an element stands below its document's root: the child positions, "2.0.5".
std::string Location(const XmlElement* element) {
    std::string location;
    for (; element != nullptr && element->parent != nullptr; element = element->parent) {
        int position = 0;
        for (const XmlElement* at = element->parent->firstChild; at != element; at = at->nextSibling) ++position;
        location = std::to_string(position) + (location.empty() ? "" : ".") + location;
    }
    return location;
}

// What the visitors of one merge were asked and did.
struct Trace {
    uint32_t byName = 0;  // MergeByName in the plain-visit answers, or 0
    uint32_t plain = 0;   // the plain-visit answer without MergeByName
    uint32_t match = 0;   // the answer for a destination element that matches
    bool picky = false;   // only namesakes with pick="y" match
    std::vector<std::string> done;  // copies "C a 1.3" and destination answers that matched "M a 1.3"
    uint64_t destinationCalls = 0;
    uint64_t otherNames = 0;  // destination calls about an element of another name
};

Trace* trace = nullptr;

uint32_t TracingVisitor(XmlCursor* source, XmlCursor* other, uint32_t) {
    if (other == nullptr) return trace->plain | trace->byName;
    ++trace->destinationCalls;
    if (std::strcmp(source->Name(), other->Name()) != 0) {
        ++trace->otherNames;
        return 0;
    }
    if (trace->picky) {
        const char* pick = other->GetAttribute("pick");
        if (pick == nullptr || std::strcmp(pick, "y") != 0) return 0;
    }
    trace->done.push_back(std::string("M ") + source->Name() + " " + Location(other->Element()));
    return trace->match;
}

bool TracingCopy(const XmlNodeRef& source, XmlCursor* destination) {
    trace->done.push_back(std::string("C ") + source.Name() + " " + Location(destination->Element()));
    return CopyElementData(source, destination);
}

struct Outcome {
    bool result;
    std::string destination;
    std::vector<std::string> done;
    std::string sourceAt;
    std::string destinationAt;
    int destinationDepth;
    uint64_t destinationCalls;
    uint64_t otherNames;
};

// Merges `source` into a fresh parse of `destination` with the tracing visitor.
Outcome RunMerge(const std::string& source, const std::string& destination, Trace settings) {
    XmlDocument from;
    XmlDocument to;
    EXPECT_TRUE(from.Parse(source.c_str()));
    EXPECT_TRUE(to.Parse(destination.c_str()));
    XmlCursor s = RootCursor(from);
    XmlCursor d = RootCursor(to);
    trace = &settings;
    Outcome outcome;
    outcome.result = d.Merge(s, nullptr, TracingVisitor, TracingCopy, 0);
    trace = nullptr;
    EXPECT_TRUE(LinksConsistent(to.root));
    outcome.destination = Dump(to);
    outcome.done = settings.done;
    outcome.sourceAt = Location(s.Element());
    outcome.destinationAt = Location(d.Element());
    outcome.destinationDepth = d.Depth();
    outcome.destinationCalls = settings.destinationCalls;
    outcome.otherNames = settings.otherNames;
    return outcome;
}

// A reproducible stream of numbers for the generated trees.
struct Numbers {
    uint32_t state;
    uint32_t Next(uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    }
};

// A tree of up to three levels whose elements take their names from a few (so that levels hold
// namesakes) or many (wide levels of distinct names), some with pick="y".
std::string GeneratedTree(Numbers& numbers, uint32_t width, uint32_t names, int levels) {
    std::string text;
    const uint32_t count = numbers.Next(width + 1);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = "e" + std::to_string(numbers.Next(names));
        text += "<" + name;
        if (numbers.Next(3) == 0) text += " pick=\"y\"";
        text += " at=\"" + std::to_string(numbers.Next(100)) + "\">";
        // Some texts stand before child elements: adding a child clears such a text.
        if (numbers.Next(4) == 0) text += "text";
        if (levels > 1 && numbers.Next(3) == 0) text += GeneratedTree(numbers, width / 4 + 1, names, levels - 1);
        text += "</" + name + ">";
    }
    return text;
}

struct VisitorCase {
    const char* what;
    uint32_t plain;
    uint32_t match;
    bool picky;
};

// The visitors: mirroring; mirroring onto picked namesakes only; removing the namesake that
// matches; emptying it; stopping at the first match.
const VisitorCase Visitors[] = {
    {"mirror", MergeAccept | MergeCreatePath, MergeAccept | MergeCopy, false},
    {"mirror onto picked elements", MergeAccept | MergeCreatePath, MergeAccept | MergeCopy, true},
    {"remove", MergeAccept | MergeSkipChildren, MergeAccept | MergeRemove, false},
    {"remove picked, then create", MergeAccept | MergeSkipChildren | MergeCreatePath, MergeAccept | MergeRemove, true},
    {"empty and copy", MergeAccept | MergeCreatePath, MergeAccept | MergeCopy | MergeRemoveChildren, false},
    {"stop", MergeAccept, MergeAccept | MergeStop, true},
};

// Merges generated trees of many widths with each visitor, with and without MergeByName, and
// expects the same outcomes; no element of another name is offered by name.
void ExpectByNameAsTheFullScan(uint32_t seed, int rounds) {
    Numbers numbers{seed};
    for (int round = 0; round < rounds; ++round) {
        const uint32_t width = round % 3 == 0 ? 300 : round % 3 == 1 ? 80 : 12;
        const uint32_t names = round % 2 == 0 ? 4 : 400;
        const std::string source = "<r>" + GeneratedTree(numbers, width, names, 3) + "</r>";
        const std::string destination = "<r>root text" + GeneratedTree(numbers, width, names, 3) + "</r>";
        for (const VisitorCase& visitor : Visitors) {
            SCOPED_TRACE(std::string(visitor.what) + ", round " + std::to_string(round));
            Trace settings;
            settings.plain = visitor.plain;
            settings.match = visitor.match;
            settings.picky = visitor.picky;
            const Outcome scanned = RunMerge(source, destination, settings);
            settings.byName = MergeByName;
            const Outcome looked = RunMerge(source, destination, settings);
            EXPECT_EQ(looked.result, scanned.result);
            EXPECT_TRUE(looked.destination == scanned.destination) << "the destinations differ";
            EXPECT_TRUE(looked.done == scanned.done) << "the matches and copies differ";
            EXPECT_EQ(looked.sourceAt, scanned.sourceAt);
            EXPECT_EQ(looked.destinationAt, scanned.destinationAt);
            EXPECT_EQ(looked.destinationDepth, scanned.destinationDepth);
            EXPECT_EQ(looked.otherNames, 0u);
            EXPECT_LE(looked.destinationCalls, scanned.destinationCalls);
        }
    }
}

// The name index's hashes masked for the life of the guard, so that names collide.
struct MaskedHashes {
    MaskedHashes(uint32_t keep, uint32_t set) { NameIndex::MaskHashesForTests(keep, set); }
    ~MaskedHashes() { NameIndex::MaskHashesForTests(0xFFFFFFFFu); }
};

// Generated trees of many widths: with MergeByName every outcome equals the scan of every
// element's, and no element of another name is offered to the visitor.
TEST(MergeWidthTest, ByNameGivesTheOutcomeOfTheFullScan) { ExpectByNameAsTheFullScan(7, 60); }

// The same while the names' hashes collide: in their whole (every name one hash, one run of
// slots from the last, wrapping), or in all but a few of the high bits that place them.
TEST(MergeWidthTest, ByNameWithCollidingHashes) {
    const uint32_t masks[][2] = {{0, 0xFFFFFFFFu}, {0xE0000000u, 0}};
    for (const auto& mask : masks) {
        SCOPED_TRACE("hashes kept " + std::to_string(mask[0]));
        MaskedHashes masked(mask[0], mask[1]);
        ExpectByNameAsTheFullScan(11, 9);
    }
}

// The fault of a wide level: every source element made the destination scan offer the whole
// level to the visitor, so that the calls grew with the square of the width. By name, each of
// 5,000 distinct children (found in reverse order, or missing and created) is offered its
// namesake alone.
TEST(MergeWidthTest, ByNameOffersEachSourceElementItsNamesakeOnly) {
    const int width = 5000;
    std::string source = "<r>";
    std::string reversed = "<r>";
    for (int i = 0; i < width; ++i) {
        source += "<n" + std::to_string(i) + " v=\"new\"/>";
        reversed += "<n" + std::to_string(width - 1 - i) + " v=\"old\"/>";
    }
    source += "</r>";
    reversed += "</r>";
    Trace settings;
    settings.plain = MergeAccept | MergeCreatePath;
    settings.match = MergeAccept | MergeCopy;
    settings.byName = MergeByName;

    Outcome found = RunMerge(source, reversed, settings);
    EXPECT_TRUE(found.result);
    EXPECT_EQ(found.destinationCalls, uint64_t(width));
    EXPECT_EQ(found.done.size(), 2u * width);
    EXPECT_EQ(found.destination.find("old"), std::string::npos);
    EXPECT_EQ(found.done[1], "C n0 " + std::to_string(width - 1));

    Outcome created = RunMerge(source, "<r/>", settings);
    EXPECT_TRUE(created.result);
    EXPECT_EQ(created.destinationCalls, 0u);
    EXPECT_EQ(created.done.size(), size_t(width));
    EXPECT_EQ(created.done.back(), "C n" + std::to_string(width - 1) + " " + std::to_string(width - 1));
}

// Every refused block while mirroring a wide level by name (the level's index included) ends
// with the documented failure or, where only the index was refused, with the whole result:
// the merge then walks the level instead.
TEST(MergeWidthTest, RefusedBlocksWhileMirroringByName) {
    std::string source = "<s>";
    std::string destination = "<d>";
    for (int i = 0; i < 80; ++i) {
        source += "<i" + std::to_string(i) + " k=\"" + std::to_string(i) + "\"><v/></i" + std::to_string(i) + ">";
        if (i % 2 == 0) destination += "<i" + std::to_string(i) + "/>";
    }
    source += "</s>";
    destination += "</d>";
    std::string expected;
    {
        Trace settings;
        settings.plain = MergeAccept | MergeCreatePath;
        settings.match = MergeAccept | MergeCopy;
        expected = RunMerge(source, destination, settings).destination;
    }
    uint32_t failures = 0;
    ReplayAllocationFailures([&] {
        XmlDocument from;
        XmlDocument to;
        if (!from.Parse(source.c_str()) || !to.Parse(destination.c_str())) return;
        if (Platform::RefusedCount() != 0) return;
        XmlCursor s = RootCursor(from);
        XmlCursor d = RootCursor(to);
        Trace settings;
        settings.plain = MergeAccept | MergeCreatePath;
        settings.match = MergeAccept | MergeCopy;
        settings.byName = MergeByName;
        trace = &settings;
        const bool ok = d.Merge(s, nullptr, TracingVisitor, nullptr, 0);
        trace = nullptr;
        EXPECT_EQ(d.Element(), to.root);
        EXPECT_EQ(s.Element(), from.root);
        EXPECT_TRUE(LinksConsistent(to.root));
        EXPECT_TRUE(RecordsAccounted(to));
        if (ok) {
            EXPECT_TRUE(Dump(to) == expected) << "a merge that passed left something out";
        } else {
            ++failures;
            EXPECT_NE(Platform::RefusedCount(), 0u);
        }
    });
    EXPECT_GT(failures, 3u);
}

// ---- Many attributes ----

XmlNodeRef On(XmlDocument& document, XmlElement* element) {
    XmlNodeRef ref;
    ref.document = &document;
    ref.element = element;
    return ref;
}

struct AttributeCase {
    const char* what;
    int sourceCount;
    int destinationCount;
    int step;  // the destination has every step-th of the source's names, and some of its own
};

// CopyElementData of an element with many attributes against StoreAttribute called for each
// source attribute in turn, within one document or across documents.
void ExpectStoreAttributeOutcome(const AttributeCase& c, bool oneDocument) {
    std::string from = "<s";
    for (int i = 0; i < c.sourceCount; ++i) {
        from += " a" + std::to_string(i * 7 % c.sourceCount) + "=\"v" + std::to_string(i) + "\"";
    }
    from += "/>";
    std::string to = "<d";
    for (int i = 0; i < c.destinationCount; ++i) {
        to += (i % c.step == 0 ? " a" : " own") + std::to_string(i) + "=\"" +
              (i % 5 == 0 ? "v" + std::to_string(i) : std::string("old")) + "\"";
    }
    to += "/>";
    const std::string text = "<r>" + from + to + "</r>";
    XmlDocument sourceDocument;
    XmlDocument destination;
    XmlDocument reference;
    LOAD(sourceDocument, text.c_str());
    XmlDocument& target = oneDocument ? sourceDocument : destination;
    if (!oneDocument) {
        LOAD(destination, text.c_str());
    }
    LOAD(reference, text.c_str());
    XmlCursor into = RootCursor(target);
    ASSERT_TRUE(Descend(into, "1"));
    XmlCursor expected = RootCursor(reference);
    ASSERT_TRUE(Descend(expected, "1"));
    const bool copyStrings = !oneDocument;
    for (const XmlAttribute* a = reference.root->firstChild->attributes; a != nullptr; a = a->next) {
        ASSERT_NE(expected.StoreAttribute(a->name, a->value, copyStrings), nullptr);
    }
    const uint64_t strings = StringBytesUsed(target);
    ASSERT_TRUE(CopyElementData(On(sourceDocument, sourceDocument.root->firstChild), &into));
    EXPECT_EQ(Dump(into.Element()), Dump(expected.Element()));
    if (oneDocument) {
        EXPECT_EQ(StringBytesUsed(target), strings) << "within one document the strings are shared";
    }
    EXPECT_TRUE(RecordsAccounted(target));
}

const AttributeCase AttributeCases[] = {
    {"into none", 40, 0, 1},
    {"onto the same names", 200, 200, 1},
    {"onto every third", 500, 500, 3},
    {"a narrow destination", 64, 3, 7},
};

// CopyElementData of an element with many attributes: the result of StoreAttribute called for
// each source attribute in turn, within one document and across documents.
TEST(MergeWidthTest, ManyAttributesFollowStoreAttribute) {
    for (const AttributeCase& c : AttributeCases) {
        for (bool oneDocument : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (oneDocument ? ", one document" : ", two documents"));
            ExpectStoreAttributeOutcome(c, oneDocument);
        }
    }
}

// The same while every attribute name has one hash, or one of a few.
TEST(MergeWidthTest, ManyAttributesWithCollidingHashes) {
    for (uint32_t keep : {0u, 0xC0000000u}) {
        MaskedHashes masked(keep, 0);
        for (const AttributeCase& c : AttributeCases) {
            SCOPED_TRACE(std::string(c.what) + ", hashes kept " + std::to_string(keep));
            ExpectStoreAttributeOutcome(c, false);
        }
    }
}

// A source attribute without a value (only editing makes one) removes the destination's first
// of its name, as StoreAttribute does; refused blocks end with false and a consistent element.
TEST(MergeWidthTest, ManyAttributesWithoutValueOrMemory) {
    std::string text = "<r><s";
    for (int i = 0; i < 50; ++i) text += " a" + std::to_string(i) + "=\"" + std::string(40, char('a' + i % 26)) + "\"";
    text += "/><d a3=\"x\" a7=\"y\" a3=\"z\"/></r>";
    {
        XmlDocument document;
        LOAD(document, text.c_str());
        document.root->firstChild->attributes->next->next->next->value = nullptr;  // a3
        XmlDocument reference;
        LOAD(reference, text.c_str());
        XmlCursor into = RootCursor(document);
        ASSERT_TRUE(Descend(into, "1"));
        XmlCursor expected = RootCursor(reference);
        ASSERT_TRUE(Descend(expected, "1"));
        for (const XmlAttribute* a = document.root->firstChild->attributes; a != nullptr; a = a->next) {
            ASSERT_NE(expected.StoreAttribute(a->name, a->value, false), nullptr);
        }
        ASSERT_TRUE(CopyElementData(On(document, document.root->firstChild), &into));
        EXPECT_EQ(Dump(into.Element()), Dump(expected.Element()));
        EXPECT_NE(Dump(into.Element()).find("a3=\"z\""), std::string::npos) << "the second a3 stays";
    }
    uint32_t failures = 0;
    ReplayAllocationFailures([&] {
        XmlDocument from;
        XmlDocument to;
        if (!from.Parse(text.c_str()) || !to.Parse(text.c_str())) return;
        if (Platform::RefusedCount() != 0) return;
        XmlCursor into = RootCursor(to);
        Descend(into, "1");
        const bool ok = CopyElementData(On(from, from.root->firstChild), &into);
        EXPECT_TRUE(RecordsAccounted(to));
        if (!ok) ++failures;
        if (Platform::RefusedCount() == 0) {
            EXPECT_TRUE(ok);
        }
    });
    EXPECT_GT(failures, 0u);
}

// CopyAttributes is CopyElementData without the text, for a narrow element and a wide one.
TEST(MergeWidthTest, CopyAttributesLeavesTheText) {
    for (int count : {3, 40}) {
        SCOPED_TRACE(count);
        std::string from = "<s";
        std::string expected = "<d a1=\"v1\" own=\"1\"";
        for (int i = 0; i < count; ++i) {
            from += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
            if (i != 1) expected += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
        }
        from += ">new</s>";
        expected += ">old</d>";
        XmlDocument source;
        XmlDocument destination;
        LOAD(source, from.c_str());
        LOAD(destination, "<d a1=\"old\" own=\"1\">old</d>");
        XmlCursor into = RootCursor(destination);
        ASSERT_TRUE(CopyAttributes(XmlNodeRef(&source), &into));
        EXPECT_EQ(Dump(destination), expected);
        XmlCursor unplaced;
        EXPECT_FALSE(CopyAttributes(XmlNodeRef(&source), &unplaced));
        EXPECT_FALSE(CopyAttributes(XmlNodeRef(), &into));
        EXPECT_FALSE(CopyAttributes(XmlNodeRef(&source), nullptr));
    }
}

}  // namespace
