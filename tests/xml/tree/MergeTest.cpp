// The visitor-driven merge: which answer each flag is read from, the template and destination
// scans, creation of missing elements, the cursors at the end, refusals, and CopyElementData.
//
// The visitor and the copy callback of most tests record every call, and the visitor answers
// from a table of rules, so that each test shows the exact calls a merge makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "tests/xml/tree/TreeSupport.h"

using namespace klxqv;

namespace {

// One rule of the recording visitor. `kind` is 'P' (plain source visit), 'T' (template scan) or
// 'D' (destination scan); `source` and `other` match the two elements' names, "*" matches any
// name and "=" (for `other`) the source element's name. The first matching rule answers; no
// match answers 0.
struct Rule {
    char kind;
    const char* source;
    const char* other;
    uint32_t answer;
};

// What a merge call did: "P a" a plain visit of a, "T a x" a template scan of a on template
// element x, "D a x" a destination scan of a on destination element x, "C a x 2" the copy
// callback from source a onto destination x standing at depth 2.
struct Recorder {
    std::vector<Rule> rules;
    const XmlCursor* templateCursor = nullptr;
    std::vector<std::string> calls;
    std::vector<std::string> contexts;  // "P 7", "D 0" ...: the context of each visitor call
    const char* failCopyOn = nullptr;   // the copy callback returns false for this source name
};

Recorder* recorder = nullptr;

bool NameMatches(const char* pattern, const char* name, const char* sourceName) {
    if (std::strcmp(pattern, "*") == 0) return true;
    if (std::strcmp(pattern, "=") == 0) return std::strcmp(name, sourceName) == 0;
    return std::strcmp(pattern, name) == 0;
}

uint32_t RecordingVisitor(XmlCursor* source, XmlCursor* other, uint32_t context) {
    char kind = other == nullptr ? 'P' : other == recorder->templateCursor ? 'T' : 'D';
    std::string call = std::string(1, kind) + " " + source->Name();
    if (other != nullptr) call += std::string(" ") + other->Name();
    recorder->calls.push_back(call);
    recorder->contexts.push_back(std::string(1, kind) + " " + std::to_string(context));
    const char* otherName = other != nullptr ? other->Name() : "";
    for (const Rule& rule : recorder->rules) {
        if (rule.kind == kind && NameMatches(rule.source, source->Name(), source->Name()) &&
            NameMatches(rule.other, otherName, source->Name())) {
            return rule.answer;
        }
    }
    return 0;
}

// Records the call, then copies as the default callback does (unless told to fail).
bool RecordingCopy(const XmlNodeRef& source, XmlCursor* destination) {
    recorder->calls.push_back(std::string("C ") + source.Name() + " " + destination->Name() + " " +
                              std::to_string(destination->Depth()));
    if (recorder->failCopyOn != nullptr && std::strcmp(source.Name(), recorder->failCopyOn) == 0) return false;
    return CopyElementData(source, destination);
}

// Answers of the mirroring visitor: every plain visit is accepted and may create the path; in the
// destination scan the element of the source's name matches and takes the source's data.
const std::vector<Rule> Mirror = {
    {'P', "*", "*", MergeAccept | MergeCreatePath},
    {'D', "*", "=", MergeAccept | MergeCopy},
};

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override { recorder = &record; }
    void TearDown() override { recorder = nullptr; }

    // Parses the documents and places the cursors on their roots (no template for null).
    void Load(const char* sourceText, const char* destinationText, const char* templateText = nullptr) {
        LOAD(sourceDocument, sourceText);
        LOAD(destinationDocument, destinationText);
        s = RootCursor(sourceDocument);
        d = RootCursor(destinationDocument);
        if (templateText != nullptr) {
            LOAD(templateDocument, templateText);
            t = RootCursor(templateDocument);
        }
    }

    // Runs the merge on d with the recording callbacks; the template when one was loaded.
    bool Run(std::vector<Rule> rules, uint32_t context = 0) {
        record.rules = std::move(rules);
        XmlCursor* templateCursor = t.Element() != nullptr ? &t : nullptr;
        record.templateCursor = templateCursor;
        return d.Merge(s, templateCursor, RecordingVisitor, RecordingCopy, context);
    }

    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        calls.swap(record.calls);
        record.contexts.clear();
        return calls;
    }

    Recorder record;
    XmlDocument sourceDocument;
    XmlDocument destinationDocument;
    XmlDocument templateDocument;
    XmlCursor s;
    XmlCursor d;
    XmlCursor t;
};

typedef std::vector<std::string> Calls;

// ---- The walk ----

TEST_F(MergeTest, SourceWithoutChildrenCallsNothing) {
    Load("<s k=\"v\">text</s>", "<d><x/></d>", "<t><y/></t>");
    EXPECT_TRUE(Run({{'P', "*", "*", MergeAccept}, {'T', "*", "*", MergeAccept}}));
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(s.Element(), sourceDocument.root);
    EXPECT_EQ(d.Element(), destinationDocument.root);
    EXPECT_EQ(t.Element(), templateDocument.root);
    EXPECT_EQ(Dump(destinationDocument), "<d><x/></d>");
}

// Each child of the source's element is visited once, nothing below them, and the destination
// is never asked: without a template as plain visits, with one as a scan of the template's level
// that starts again from its first element for each source element.
TEST_F(MergeTest, VisitorAnsweringZeroVisitsTheChildrenOnly) {
    Load("<s><a><a1/></a><b/></s>", "<d><a/><b/></d>");
    EXPECT_TRUE(Run({}));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "P b"}));
    EXPECT_EQ(d.Element(), destinationDocument.root);
    EXPECT_EQ(d.Depth(), 0);
    EXPECT_EQ(s.Element(), sourceDocument.root);

    LOAD(templateDocument, "<t><x/><y/></t>");
    t = RootCursor(templateDocument);
    EXPECT_TRUE(Run({}));
    EXPECT_EQ(TakeCalls(), (Calls{"T a x", "T a y", "T b x", "T b y"}));
    EXPECT_EQ(t.Element(), templateDocument.root);
    EXPECT_EQ(t.Depth(), 0);
    EXPECT_EQ(Dump(destinationDocument), "<d><a/><b/></d>");
}

// The source walk is pre-order and goes below an element only when its step ended accepted.
TEST_F(MergeTest, WalkGoesBelowAcceptedElementsOnly) {
    Load("<s><a><a1><a11/></a1><a2/></a><b><b1/></b><c/></s>", "<d/>");
    EXPECT_TRUE(Run({{'P', "a", "*", MergeAccept}, {'P', "a1", "*", MergeAccept}, {'P', "c", "*", MergeAccept}}));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "P a1", "P a11", "P a2", "P b", "P c"}));
    EXPECT_EQ(s.Element(), sourceDocument.root);
}

// ---- Mirroring ----

// Into an empty destination the mirroring visitor builds a copy of the source's subtree, every
// element with its text and attributes, each created when its plain visit finds it missing.
// Run again it creates nothing and only copies data onto the elements it finds.
TEST_F(MergeTest, MirroringTwice) {
    Load("<s><a x=\"1\">ta</a><b><b1 y=\"2\" z=\"3\"/></b></s>", "<d/>");
    ASSERT_TRUE(Run(Mirror));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "C a a 1", "P b", "D b a", "C b b 1", "P b1", "C b1 b1 2"}));
    const std::string mirrored = "<d><a x=\"1\">ta</a><b><b1 y=\"2\" z=\"3\"/></b></d>";
    EXPECT_EQ(Dump(destinationDocument), mirrored);
    EXPECT_TRUE(LinksConsistent(destinationDocument.root));
    EXPECT_TRUE(AllStringsInPool(destinationDocument, destinationDocument.root));
    EXPECT_EQ(d.Element(), destinationDocument.root);
    EXPECT_EQ(d.Depth(), 0);
    EXPECT_EQ(s.Element(), sourceDocument.root);
    EXPECT_EQ(s.Depth(), 0);

    const uint64_t records = RecordBytesUsed(destinationDocument);
    const uint64_t strings = StringBytesUsed(destinationDocument);
    ASSERT_TRUE(Run(Mirror));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "D a a", "C a a 1", "P b", "D b a", "D b b", "C b b 1", "P b1", "D b1 b1",
                                  "C b1 b1 2"}));
    EXPECT_EQ(Dump(destinationDocument), mirrored);
    EXPECT_EQ(RecordBytesUsed(destinationDocument), records) << "a second mirror created records";
    EXPECT_EQ(StringBytesUsed(destinationDocument), strings) << "equal data took pool space";

    // The copy owns all its strings: the source document may go.
    sourceDocument.Clear();
    ASSERT_TRUE(sourceDocument.Parse("<other>overwrites the old text</other>"));
    EXPECT_EQ(Dump(destinationDocument), mirrored);
}

// Matching destination elements take the source's data; those the source lacks, and attributes
// the source lacks, stay; missing elements are added as last children.
TEST_F(MergeTest, MirroringOntoAFilledDestination) {
    Load("<s><b k=\"new\"><b2>x</b2></b><c/></s>", "<d><a/><b k=\"old\" m=\"kept\"><b1/></b></d>");
    ASSERT_TRUE(Run(Mirror));
    EXPECT_EQ(TakeCalls(), (Calls{"P b", "D b a", "D b b", "C b b 1", "P b2", "D b2 b1", "C b2 b2 2", "P c", "D c a",
                                  "D c b", "C c c 1"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><a/><b k=\"new\" m=\"kept\"><b1/><b2>x</b2></b><c/></d>");
    EXPECT_TRUE(LinksConsistent(destinationDocument.root));
}

// Within one document the created names and the attribute strings are shared with the source;
// the text is copied into the pool as SetText always does.
TEST_F(MergeTest, MirroringWithinOneDocumentSharesStrings) {
    XmlDocument document;
    LOAD(document, "<r><src><a k=\"v\">t</a></src><dst/></r>");
    XmlCursor from = RootCursor(document);
    ASSERT_TRUE(from.MoveToFirstChild());
    XmlCursor to = from;
    ASSERT_TRUE(to.MoveToNextSibling());
    record.rules = Mirror;
    ASSERT_TRUE(to.Merge(from, nullptr, RecordingVisitor, nullptr, 0));
    EXPECT_EQ(Dump(document), "<r><src><a k=\"v\">t</a></src><dst><a k=\"v\">t</a></dst></r>");
    const XmlElement* original = document.root->firstChild->firstChild;
    const XmlElement* copy = document.root->firstChild->nextSibling->firstChild;
    EXPECT_EQ(copy->name, original->name);
    EXPECT_EQ(copy->attributes->name, original->attributes->name);
    EXPECT_EQ(copy->attributes->value, original->attributes->value);
    EXPECT_NE(copy->text, original->text);
    EXPECT_EQ(to.Depth(), 1);
    EXPECT_STREQ(to.Name(), "dst");
}

// The depths are relative: the source and the destination may start at any depth of their own.
TEST_F(MergeTest, CursorsStartingAtDifferentDepths) {
    Load("<s><p><q><a v=\"1\"/></q></p></s>", "<d><x><y/></x></d>");
    ASSERT_TRUE(Descend(s, "0.0"));  // q, depth 2
    ASSERT_TRUE(Descend(d, "0.0"));  // y, depth 2
    ASSERT_TRUE(d.MoveToParent());
    ASSERT_TRUE(d.MoveToFirstChild());
    ASSERT_TRUE(Run(Mirror));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "C a a 3"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><x><y><a v=\"1\"/></y></x></d>");
    EXPECT_STREQ(d.Name(), "y");
    EXPECT_EQ(d.Depth(), 2);
    EXPECT_STREQ(s.Name(), "q");
    EXPECT_EQ(s.Depth(), 2);
}

// ---- Creating missing elements ----

// With MergeCreatePath on leaves only, the missing ancestors of a leaf are created together
// when the leaf is visited, outermost first, each given its data by the copy callback.
TEST_F(MergeTest, CreatePathOnLeavesOnly) {
    Load("<s><a n=\"1\"><b n=\"2\"><c n=\"3\">t</c></b></a></s>", "<d/>");
    ASSERT_TRUE(Run({{'P', "c", "*", MergeAccept | MergeCreatePath}, {'P', "*", "*", MergeAccept}}));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "P b", "P c", "C a a 1", "C b b 2", "C c c 3"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><a n=\"1\"><b n=\"2\"><c n=\"3\">t</c></b></a></d>");
    EXPECT_EQ(d.Depth(), 0);
    EXPECT_EQ(d.Element(), destinationDocument.root);
}

// The creation copies the source element's name into the destination's pool; each level goes
// in as the last child, after the elements already there.
TEST_F(MergeTest, CreatedElementsGoLastAndOwnTheirNames) {
    Load("<s><a><b/></a></s>", "<d><a><z/></a></d>");
    ASSERT_TRUE(Run({{'P', "*", "*", MergeAccept | MergeCreatePath}}));  // the destination never matches
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "D a a", "C a a 1", "P b", "C b b 2"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><a><z/></a><a><b/></a></d>");
    EXPECT_TRUE(AllStringsInPool(destinationDocument, destinationDocument.root));
}

// More missing levels than any fixed table would hold are created in one go.
TEST_F(MergeTest, CreatesAPathDeeperThanAnyTable) {
    ASSERT_NE(sourceDocument.NewDocument("s"), nullptr);
    XmlCursor builder = RootCursor(sourceDocument);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(builder.InsertNewElement("n", InsertPosition::LastChild));
    ASSERT_TRUE(builder.InsertNewElement("leaf", InsertPosition::LastChild));
    ASSERT_NE(builder.SetAttribute("k", "v"), nullptr);
    ASSERT_NE(destinationDocument.NewDocument("s"), nullptr);
    s = RootCursor(sourceDocument);
    d = RootCursor(destinationDocument);
    record.rules = {{'P', "leaf", "*", MergeAccept | MergeCreatePath}, {'P', "*", "*", MergeAccept}};
    ASSERT_TRUE(d.Merge(s, nullptr, RecordingVisitor, nullptr, 0));
    EXPECT_EQ(Dump(destinationDocument), Dump(sourceDocument));
    EXPECT_EQ(record.calls.size(), 301u);  // plain visits only: the default callback records nothing
    EXPECT_EQ(d.Depth(), 0);
    EXPECT_EQ(s.Depth(), 0);
}

// The creation stops at the first level that fails (here its copy callback): the next level
// would land under the wrong parent. The merge ends after that step with false; the cursors
// come back and what was made stays.
TEST_F(MergeTest, CreationStopsAtTheFirstFailedLevel) {
    Load("<s><a><b k=\"1\"><c/></b></a><e/></s>", "<d/>");
    record.failCopyOn = "b";
    EXPECT_FALSE(Run({{'P', "c", "*", MergeAccept | MergeCreatePath}, {'P', "*", "*", MergeAccept}}));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "P b", "P c", "C a a 1", "C b b 2"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><a><b/></a></d>");
    EXPECT_EQ(d.Element(), destinationDocument.root);
    EXPECT_EQ(d.Depth(), 0);
    EXPECT_EQ(s.Element(), sourceDocument.root);
    EXPECT_EQ(s.Depth(), 0);
}

// The result of the copy callback in the destination scan does not count.
TEST_F(MergeTest, FailedCopyInTheDestinationScanIsIgnored) {
    Load("<s><a/><b/></s>", "<d><a/><b/></d>");
    record.failCopyOn = "a";
    EXPECT_TRUE(Run(Mirror));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "D a a", "C a a 1", "P b", "D b a", "D b b", "C b b 1"}));
}

// Every refused block while mirroring across documents ends the merge with false at the level
// that failed, leaves a consistent destination with every record accounted for and the cursors
// back on their starting elements, and leaks nothing.
TEST_F(MergeTest, RefusedAllocationsWhileCreating) {
    std::string source = "<s>";
    for (int i = 0; i < 30; ++i) {
        // Unique names: the mirror pairs siblings by name.
        const std::string item = "item" + std::to_string(i);
        source += "<" + item + " label=\"some label text\"><v>value " + std::to_string(i) + "</v></" + item + ">";
    }
    source += "</s>";
    std::string expected;
    {
        XmlDocument mirrored;
        ASSERT_TRUE(mirrored.Parse(source.c_str()));
        expected = Dump(mirrored);
        expected.replace(1, 1, "d");
        expected.replace(expected.size() - 2, 1, "d");
    }
    uint32_t hits = 0;
    ReplayAllocationFailures([&] {
        XmlDocument from;
        XmlDocument to;
        if (!from.Parse(source.c_str()) || to.NewDocument("d") == nullptr) return;
        if (Platform::RefusedCount() != 0) return;
        XmlCursor sc = RootCursor(from);
        XmlCursor dc = RootCursor(to);
        record.rules = Mirror;
        bool ok = dc.Merge(sc, nullptr, RecordingVisitor, nullptr, 0);
        EXPECT_EQ(dc.Element(), to.root);
        EXPECT_EQ(dc.Depth(), 0);
        EXPECT_EQ(sc.Element(), from.root);
        EXPECT_TRUE(LinksConsistent(to.root));
        EXPECT_TRUE(RecordsAccounted(to)) << "a record of a failed level was left over";
        if (Platform::RefusedCount() != 0) {
            ++hits;
            EXPECT_FALSE(ok);
            EXPECT_NE(Dump(to), expected);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(Dump(to), expected);
        }
    });
    EXPECT_GT(hits, 3u);
}

// ---- Removal ----

// A plain visit accepting with MergeSkipChildren and a destination answer removing the element
// of the source's name: the first such element at that level goes, the walk does not go below
// the source element, and the next sibling's scan starts again from the first remaining one.
TEST_F(MergeTest, RemoveWithSkipChildren) {
    Load("<s><b><b1/></b><c/></s>", "<d><a/><b k=\"1\"><x/></b><c/><b/></d>");
    const uint64_t freeBefore = FreeElementCount(destinationDocument);
    ASSERT_TRUE(Run({{'P', "*", "*", MergeAccept | MergeSkipChildren}, {'D', "*", "=", MergeAccept | MergeRemove}}));
    EXPECT_EQ(TakeCalls(), (Calls{"P b", "D b a", "D b b", "P c", "D c a", "D c c"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><a/><b/></d>");
    EXPECT_EQ(FreeElementCount(destinationDocument), freeBefore + 1) << "the removed b's child";
    EXPECT_TRUE(RecordsAccounted(destinationDocument, 2)) << "the two removed records stay detached";
    EXPECT_EQ(d.Element(), destinationDocument.root);
    EXPECT_EQ(d.Depth(), 0);
}

// In a matching answer the copy comes first, then MergeRemoveChildren, then MergeRemove.
TEST_F(MergeTest, CopyThenRemoveChildrenThenRemove) {
    Load("<s><a k=\"1\"/><b k=\"2\"/></s>", "<d><a><a1/></a><b><b1/></b></d>");
    static std::string seen;
    seen.clear();
    CopyCallback copy = [](const XmlNodeRef& source, XmlCursor* destination) {
        seen += std::string(source.Name()) + (destination->HasChildren() ? " with children;" : " without children;");
        return CopyElementData(source, destination);
    };
    record.rules = {{'P', "*", "*", MergeAccept | MergeSkipChildren},
                    {'D', "a", "a", MergeAccept | MergeCopy | MergeRemoveChildren},
                    {'D', "b", "b", MergeAccept | MergeCopy | MergeRemoveChildren | MergeRemove}};
    ASSERT_TRUE(d.Merge(s, nullptr, RecordingVisitor, copy, 0));
    EXPECT_EQ(seen, "a with children;b with children;");
    EXPECT_EQ(Dump(destinationDocument), "<d><a k=\"1\"/></d>");
    EXPECT_TRUE(RecordsAccounted(destinationDocument, 1));
}

// A destination level emptied by removals: the next source element finds nothing to scan, and
// the destination stands above the level (here creating the element again) instead of losing
// its element.
TEST_F(MergeTest, ScanOfALevelEmptiedByRemovals) {
    Load("<s><x/><x n=\"2\"/><y/></s>", "<d><x/></d>");
    ASSERT_TRUE(Run({{'P', "*", "*", MergeAccept | MergeSkipChildren | MergeCreatePath},
                     {'D', "*", "=", MergeAccept | MergeRemove}}));
    EXPECT_EQ(TakeCalls(), (Calls{"P x", "D x x", "P x", "C x x 1", "P y", "D y x", "C y y 1"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><x n=\"2\"/><y/></d>");
    EXPECT_EQ(d.Element(), destinationDocument.root);
    EXPECT_EQ(d.Depth(), 0);
}

// ---- Stop and the cursors at the end ----

struct KeepCase {
    uint32_t keep;
    const char* source;  // where each cursor stands afterwards, and its depth
    int sourceDepth;
    const char* templateName;
    int templateDepth;
    const char* destination;
    int destinationDepth;
};

// MergeStop from a plain visit ends the walk with true; each cursor comes back to its starting
// depth unless the step flags keep it where the walk ended.
TEST_F(MergeTest, StopAndTheKeepBits) {
    static const KeepCase cases[] = {
        {0, "s", 0, "t", 0, "d", 0},
        {MergeKeepSource, "a2", 2, "t", 0, "d", 0},
        {MergeKeepTemplate, "s", 0, "a", 1, "d", 0},
        {MergeKeepDestination, "s", 0, "t", 0, "a1", 2},
        {MergeKeepSource | MergeKeepTemplate | MergeKeepDestination, "a2", 2, "a", 1, "a1", 2},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.keep);
        Load("<s><a><a1/><a2/><a3/></a><b/></s>", "<d><a><a1/></a></d>", "<t><a/></t>");
        // The template has nothing below a, so a1 and a2 are plain visits.
        ASSERT_TRUE(Run({{'T', "a", "a", MergeAccept},
                         {'P', "a2", "*", MergeStop | c.keep},
                         {'P', "*", "*", MergeAccept},
                         {'D', "*", "=", MergeAccept}}));
        EXPECT_EQ(TakeCalls(), (Calls{"T a a", "D a a", "P a1", "D a1 a1", "P a2"}));
        EXPECT_STREQ(s.Name(), c.source);
        EXPECT_EQ(s.Depth(), c.sourceDepth);
        EXPECT_STREQ(t.Name(), c.templateName);
        EXPECT_EQ(t.Depth(), c.templateDepth);
        EXPECT_STREQ(d.Name(), c.destination);
        EXPECT_EQ(d.Depth(), c.destinationDepth);
    }
}

// MergeStop in the destination answer that matched joins the step flags: the walk ends after
// that step (its creation and the rest still done).
TEST_F(MergeTest, StopFromTheDestinationScan) {
    Load("<s><a k=\"1\"><a1/></a><b/></s>", "<d><a/></d>");
    ASSERT_TRUE(Run({{'P', "*", "*", MergeAccept | MergeCreatePath}, {'D', "a", "a", MergeAccept | MergeCopy | MergeStop}}));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "D a a", "C a a 1"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><a k=\"1\"/></d>");
    EXPECT_EQ(s.Depth(), 0);
    EXPECT_EQ(d.Depth(), 0);
}

// Bits read from other answers than their own have no effect: MergeCopy or MergeRemove in a
// plain visit, MergeCreatePath or MergeSkipChildren in a destination answer.
TEST_F(MergeTest, BitsOutsideTheirAnswersHaveNoEffect) {
    Load("<s><a k=\"1\"><a1/></a></s>", "<d><a><a1/></a></d>");
    ASSERT_TRUE(Run({{'P', "*", "*", MergeAccept | MergeCopy | MergeRemove | MergeRemoveChildren},
                     {'D', "*", "=", MergeAccept | MergeCreatePath | MergeSkipChildren}}));
    EXPECT_EQ(TakeCalls(), (Calls{"P a", "D a a", "P a1", "D a1 a1"}));
    EXPECT_EQ(Dump(destinationDocument), "<d><a><a1/></a></d>");
}

// ---- The template ----

struct TemplateCase {
    const char* what;
    std::vector<Rule> rules;
    Calls calls;
};

// The template scan runs over the template's level from its first element; an answer with
// MergeFallback is collected apart and counts only when no template element matched, and then
// without MergeAccept. A match leaves T on the matching element, which T follows down.
TEST_F(MergeTest, TemplateScanAndItsFallbackSet) {
    const std::vector<TemplateCase> cases = {
        {"no match", {}, {"T a x", "T a y", "T a z"}},
        {"y matches", {{'T', "a", "y", MergeAccept}}, {"T a x", "T a y", "D a a", "T a1 y1"}},
        {"fallback alone does not accept",
         {{'T', "a", "y", MergeFallback | MergeAccept | MergeCreatePath}},
         {"T a x", "T a y", "T a z"}},
        {"a match wins over the fallback",
         {{'T', "a", "x", MergeFallback | MergeAccept}, {'T', "a", "z", MergeAccept}},
         {"T a x", "T a y", "T a z", "D a a", "P a1", "D a1 a1"}},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.what);
        Load("<s><a><a1/></a></s>", "<d><a><a1/></a></d>", "<t><x/><y><y1/></y><z/></t>");
        std::vector<Rule> rules = c.rules;
        rules.push_back({'P', "*", "*", MergeAccept});
        rules.push_back({'D', "*", "=", MergeAccept});
        ASSERT_TRUE(Run(rules));
        EXPECT_EQ(TakeCalls(), c.calls);
        EXPECT_EQ(t.Element(), templateDocument.root);
        EXPECT_EQ(Dump(destinationDocument), "<d><a><a1/></a></d>");
    }
}

// MergeFallback in the step flags keeps T where it is at the next step down. T falls behind S
// only on a template leaf, so this visitor gives that leaf a child during the plain visit of b.
// A T that follows S down to c stays one level behind and is level again with b2, whose visit
// then scans the template; a T held back by MergeFallback is two levels behind at c and still
// one behind at b2, a plain visit.
uint32_t GrowingTemplateVisitor(XmlCursor* source, XmlCursor* other, uint32_t context) {
    if (other == nullptr && std::strcmp(source->Name(), "b") == 0) {
        XmlCursor grow;
        grow.CopyPosition(*recorder->templateCursor);
        EXPECT_TRUE(grow.InsertNewElement("b", InsertPosition::LastChild));
    }
    return RecordingVisitor(source, other, context);
}

TEST_F(MergeTest, FallbackInTheStepFlagsKeepsTheTemplateBack) {
    struct Case {
        uint32_t answer;
        Calls calls;
    };
    const Case cases[] = {
        {MergeAccept, {"T a a", "P b", "P c", "T b2 b"}},
        {MergeAccept | MergeFallback, {"T a a", "P b", "P c", "P b2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Load("<s><a><b><c/></b><b2/></a></s>", "<d/>", "<t><a/></t>");
        record.rules = {{'T', "a", "a", MergeAccept}, {'P', "b", "*", c.answer}};
        record.templateCursor = &t;
        ASSERT_TRUE(d.Merge(s, &t, GrowingTemplateVisitor, RecordingCopy, 0));
        EXPECT_EQ(TakeCalls(), c.calls);
        EXPECT_EQ(t.Element(), templateDocument.root);
        EXPECT_EQ(t.Depth(), 0);
    }
}

// The caller's context reaches the template scan and the plain visits; the destination scan is
// given 0.
TEST_F(MergeTest, DestinationScanGetsContextZero) {
    Load("<s><a><a1/></a></s>", "<d><a><a1/></a></d>", "<t><a/></t>");
    ASSERT_TRUE(Run({{'T', "*", "=", MergeAccept}, {'P', "*", "*", MergeAccept}, {'D', "*", "=", MergeAccept}}, 7));
    EXPECT_EQ(record.contexts, (Calls{"T 7", "D 0", "P 7", "D 0"}));
}

// ---- Refusals ----

struct RefusalCase {
    const char* what;
    const char* sourcePath;       // from the root; null: an unplaced cursor
    const char* destinationPath;  // likewise
    bool withVisitor;
    bool unplacedTemplate;
};

// Refused at the start: nothing moves, nothing is called, nothing changes.
TEST_F(MergeTest, RefusalsAtTheStart) {
    static const RefusalCase cases[] = {
        {"unplaced destination", "0", nullptr, true, false},
        {"unplaced source", nullptr, "1", true, false},
        {"no visitor", "0", "1", false, false},
        {"template without an element", "0", "1", true, true},
        {"into itself", "0", "0", true, false},
        {"into its own descendant", "0", "0.0", true, false},
        {"into its own ancestor", "0.0", "0", true, false},
        {"the root into a descendant", "", "1", true, false},
    };
    const char* const text = "<r><a k=\"1\"><a1/></a><b/></r>";
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDocument document;
        LOAD(document, text);
        XmlCursor from;
        XmlCursor to;
        if (c.sourcePath != nullptr) {
            from = RootCursor(document);
            ASSERT_TRUE(Descend(from, c.sourcePath));
        }
        if (c.destinationPath != nullptr) {
            to = RootCursor(document);
            ASSERT_TRUE(Descend(to, c.destinationPath));
        }
        XmlCursor templateCursor;
        XmlCursor* templateArgument = c.unplacedTemplate ? &templateCursor : nullptr;
        const XmlCursor fromBefore = from;
        const XmlCursor toBefore = to;
        record.rules = Mirror;
        EXPECT_FALSE(to.Merge(from, templateArgument, c.withVisitor ? RecordingVisitor : nullptr, RecordingCopy, 0));
        EXPECT_EQ(TakeCalls(), Calls{});
        EXPECT_EQ(from.Element(), fromBefore.Element());
        EXPECT_EQ(from.Depth(), fromBefore.Depth());
        EXPECT_EQ(to.Element(), toBefore.Element());
        EXPECT_EQ(to.Depth(), toBefore.Depth());
        EXPECT_EQ(Dump(document), "<r><a k=\"1\"><a1/></a><b/></r>");
    }

    // Two separate branches of one document are fine.
    XmlDocument document;
    LOAD(document, text);
    XmlCursor from = RootCursor(document);
    XmlCursor to = RootCursor(document);
    ASSERT_TRUE(Descend(from, "0"));
    ASSERT_TRUE(Descend(to, "1"));
    record.rules = Mirror;
    EXPECT_TRUE(to.Merge(from, nullptr, RecordingVisitor, RecordingCopy, 0));
    EXPECT_EQ(Dump(document), "<r><a k=\"1\"><a1/></a><b><a1/></b></r>");
}

// Without a copy callback CopyElementData is used.
TEST_F(MergeTest, DefaultCopyCallbackIsCopyElementData) {
    Load("<s><a k=\"1\" m=\"2\">text</a></s>", "<d><a k=\"0\" z=\"9\"/></d>");
    record.rules = Mirror;
    ASSERT_TRUE(d.Merge(s, nullptr, RecordingVisitor, nullptr, 0));
    EXPECT_EQ(Dump(destinationDocument), "<d><a k=\"1\" z=\"9\" m=\"2\">text</a></d>");
}

// ---- CopyElementData ----

TEST(CopyElementDataTest, CopiesTextAndEveryAttribute) {
    XmlDocument source;
    XmlDocument destination;
    LOAD(source, "<s k=\"1\" m=\"2\">new</s>");
    LOAD(destination, "<d z=\"9\" k=\"0\">old</d>");
    XmlCursor to = RootCursor(destination);
    EXPECT_TRUE(CopyElementData(XmlNodeRef(&source), &to));
    EXPECT_EQ(Dump(destination), "<d z=\"9\" k=\"1\" m=\"2\">new</d>");
    EXPECT_TRUE(AllStringsInPool(destination, destination.root));
    source.Clear();
    EXPECT_EQ(Dump(destination), "<d z=\"9\" k=\"1\" m=\"2\">new</d>");
}

// Texts follow CopyText: a missing source text clears the destination's, an element with
// children keeps its own (its attributes are still taken over).
TEST(CopyElementDataTest, TextRules) {
    struct Case {
        const char* source;
        const char* destination;
        const char* expected;
    };
    static const Case cases[] = {
        {"<s/>", "<d>old</d>", "<d/>"},
        {"<s></s>", "<d>old</d>", "<d/>"},
        {"<s k=\"1\">new</s>", "<d>old<c/></d>", "<d k=\"1\">old<c/></d>"},
        {"<s>new</s>", "<d/>", "<d>new</d>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        XmlDocument source;
        XmlDocument destination;
        LOAD(source, c.source);
        LOAD(destination, c.destination);
        XmlCursor to = RootCursor(destination);
        EXPECT_TRUE(CopyElementData(XmlNodeRef(&source), &to));
        EXPECT_EQ(Dump(destination), c.expected);
    }
}

// Within one document the attribute strings are shared.
TEST(CopyElementDataTest, WithinOneDocumentSharesAttributeStrings) {
    XmlDocument document;
    LOAD(document, "<r><a k=\"1\"/><b/></r>");
    XmlCursor b = RootCursor(document);
    ASSERT_TRUE(Descend(b, "1"));
    XmlCursor a = RootCursor(document);
    ASSERT_TRUE(Descend(a, "0"));
    EXPECT_TRUE(CopyElementData(a, &b));
    EXPECT_EQ(b.Element()->attributes->name, a.Element()->attributes->name);
    EXPECT_EQ(b.Element()->attributes->value, a.Element()->attributes->value);
    EXPECT_TRUE(CopyElementData(a, &a)) << "onto itself changes nothing";
    EXPECT_EQ(Dump(document), "<r><a k=\"1\"/><b k=\"1\"/></r>");
}

TEST(CopyElementDataTest, FailsWithoutElementsOrMemory) {
    XmlDocument document;
    LOAD(document, "<r/>");
    XmlCursor unplaced;
    XmlCursor root = RootCursor(document);
    EXPECT_FALSE(CopyElementData(XmlNodeRef(), &root));
    EXPECT_FALSE(CopyElementData(XmlNodeRef(&document), &unplaced));
    EXPECT_FALSE(CopyElementData(XmlNodeRef(&document), nullptr));

    const std::string longText(3000, 't');
    const std::string source = "<s a=\"1\" b=\"" + std::string(3000, 'v') + "\">" + longText + "</s>";
    uint32_t hits = 0;
    ReplayAllocationFailures([&] {
        XmlDocument from;
        XmlDocument to;
        if (!from.Parse(source.c_str()) || to.NewDocument("d") == nullptr) return;
        if (Platform::RefusedCount() != 0) return;
        XmlCursor destination = RootCursor(to);
        bool ok = CopyElementData(XmlNodeRef(&from), &destination);
        if (Platform::RefusedCount() != 0) {
            ++hits;
            EXPECT_FALSE(ok) << "a refused copy passed for a copy";
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(Dump(to), "<d a=\"1\" b=\"" + std::string(3000, 'v') + "\">" + longText + "</d>");
        }
        EXPECT_TRUE(RecordsAccounted(to));
    });
    EXPECT_GT(hits, 0u);
}

}  // namespace
