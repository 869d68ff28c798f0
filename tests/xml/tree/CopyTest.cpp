// Element records and deep copies, within one document and across documents.
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "tests/xml/tree/TreeSupport.h"

using namespace klxqv;

namespace {

// The three children differ on purpose: a has two attributes, text and a nested child, b is empty,
// and c has an empty attribute value and two children. The literal is also the expected dump, so
// it has to stay in the exact form that Dump writes.
const char* const Source = "<s><a x=\"1\" y=\"2\">one<a1 z=\"3\">deep</a1></a><b/><c q=\"\"><c1/><c2>t</c2></c></s>";

TEST(CopyTest, CopyElementRecordTakesNameTextAndAttributesOnly) {
    XmlDocument document(8);
    LOAD(document, Source);
    XmlElement* a = document.root->firstChild;
    *static_cast<char*>(XmlNodeRef(&document).UserData()) = 0;
    // Both modes copy from the same a, so the second round also relies on the first having left
    // the original unchanged.
    for (bool copyStrings : {false, true}) {
        SCOPED_TRACE(copyStrings);
        XmlElement* copy = document.CopyElementRecord(a, copyStrings);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Dump(copy), "<a x=\"1\" y=\"2\">one</a>");
        EXPECT_EQ(copy->parent, nullptr);
        EXPECT_EQ(copy->firstChild, nullptr);
        EXPECT_EQ(copy->nextSibling, nullptr);
        // These four checks compare pointers, not contents. Without copyStrings the copy refers to
        // the very strings of the original; with it, even a copy inside the same document gets
        // strings at new addresses.
        EXPECT_EQ(copy->name == a->name, !copyStrings);
        EXPECT_EQ(copy->text == a->text, !copyStrings);
        EXPECT_EQ(copy->attributes->value == a->attributes->value, !copyStrings);
        // The second attribute is checked as well, because the rule has to hold along the whole
        // attribute list and not just at its head.
        EXPECT_EQ(copy->attributes->next->name == a->attributes->next->name, !copyStrings);
    }
    EXPECT_EQ(document.CopyElementRecord(nullptr, true), nullptr);
}

TEST(CopyTest, CopySubtreeKeepsShapeAndOrderAndNotTheSiblings) {
    XmlDocument document;
    LOAD(document, Source);
    // The third child of the root is c. It has siblings before it but none after it.
    XmlElement* c = document.root->firstChild->nextSibling->nextSibling;
    XmlElement* copy = document.CopySubtree(c, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Dump(copy), "<c q=\"\"><c1/><c2>t</c2></c>");
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->nextSibling, nullptr);
    EXPECT_TRUE(LinksConsistent(copy));
    // The copy of the root stays unlinked, so dumping the document afterwards still gives the
    // original tree alone.
    XmlElement* whole = document.CopySubtree(document.root, false);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Dump(whole), Dump(document));
    EXPECT_TRUE(LinksConsistent(whole));
    // Unlike c, a has following siblings, b and c. Their absence from the result shows that the
    // copy follows sibling links below its top element but not at the top itself.
    XmlElement* first = document.CopySubtree(document.root->firstChild, false);
    EXPECT_EQ(Dump(first), "<a x=\"1\" y=\"2\">one<a1 z=\"3\">deep</a1></a>");
    EXPECT_EQ(document.CopySubtree(nullptr, false), nullptr);
}

TEST(CopyTest, InsertCopyWithinOneDocumentSharesStrings) {
    XmlDocument document;
    LOAD(document, "<r><a k=\"v\">t<b/></a><z/></r>");
    XmlCursor source = RootCursor(document);
    ASSERT_TRUE(source.MoveToFirstChild());
    // The target starts as a copy of the source cursor and then moves on its own, leaving source
    // on a while target goes to z.
    XmlCursor target = source;
    ASSERT_TRUE(target.MoveToNextSibling());
    ASSERT_TRUE(target.InsertCopy(source, InsertPosition::LastChild));
    // A successful insert moves the cursor onto the new copy: the root is at depth 0, z at 1 and
    // the copy at 2. The checks below rely on this when they take the copy from target.
    EXPECT_EQ(target.Depth(), 2);
    EXPECT_EQ(Dump(document), "<r><a k=\"v\">t<b/></a><z><a k=\"v\">t<b/></a></z></r>");
    XmlElement* copy = target.Element();
    XmlElement* original = source.Element();
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->name, original->name);
    EXPECT_EQ(copy->text, original->text);
    EXPECT_EQ(copy->attributes->value, original->attributes->value);
    // Sharing has to reach the descendants too, so the name of the nested b is compared by
    // address.
    EXPECT_EQ(copy->firstChild->name, original->firstChild->name);
    EXPECT_TRUE(LinksConsistent(document.root));
}

// Every string of a copy across documents lies in the destination's pool: clearing the source
// leaves the copy intact (the sanitizer build checks that nothing reads freed memory).
TEST(CopyTest, InsertCopyAcrossDocumentsCopiesEveryString) {
    XmlDocument destination;
    LOAD(destination, "<d><here/></d>");
    // The expected text is built up front as a string of its own, so it depends on neither
    // document when the source goes away.
    const std::string expected = std::string("<d><here>") + Source + "</here></d>";
    {
        XmlDocument source;
        LOAD(source, Source);
        XmlCursor from = RootCursor(source);
        XmlCursor to = RootCursor(destination);
        ASSERT_TRUE(to.MoveToFirstChild());
        ASSERT_TRUE(to.InsertCopy(from, InsertPosition::FirstChild));
        EXPECT_TRUE(AllStringsInPool(destination, to.Element()));
        EXPECT_FALSE(InStringPool(source, to.Element()->name));
        source.Clear();
        EXPECT_EQ(Dump(destination), expected);
        // Parsing again gives the source new text after the clear, so a string still shared with
        // it could show up as changed content in the next dump.
        ASSERT_TRUE(source.Parse("<other>overwrites the old text</other>"));
    }
    // The source has now been destroyed as well, which is the last stage at which a borrowed
    // string could be noticed.
    EXPECT_EQ(Dump(destination), expected);
    EXPECT_TRUE(LinksConsistent(destination.root));
    // Compacting the destination keeps it too.
    ASSERT_TRUE(destination.Compact());
    EXPECT_EQ(Dump(destination), expected);
}

// The copy is complete before it is linked: copying an element into its own subtree inserts one
// complete copy and ends.
TEST(CopyTest, InsertCopyIntoItsOwnSubtree) {
    XmlDocument document;
    LOAD(document, "<r><a><b/><c/></a></r>");
    XmlCursor a = RootCursor(document);
    ASSERT_TRUE(a.MoveToFirstChild());
    XmlCursor b = a;
    ASSERT_TRUE(b.MoveToFirstChild());
    // The target b lies inside the element being copied. The inserted a holds b and c as they were
    // before the insert, so its inner b is empty; a copy that followed the live tree would meet
    // itself again.
    ASSERT_TRUE(b.InsertCopy(a, InsertPosition::LastChild));
    EXPECT_EQ(Dump(document), "<r><a><b><a><b/><c/></a></b><c/></a></r>");
    // Source and target are the same cursor here. It still stands on the outer a, since only b was
    // moved by the previous insert, so the enlarged subtree is what gets duplicated.
    ASSERT_TRUE(a.InsertCopy(a, InsertPosition::After));
    EXPECT_EQ(Dump(document), "<r><a><b><a><b/><c/></a></b><c/></a><a><b><a><b/><c/></a></b><c/></a></r>");
    EXPECT_TRUE(LinksConsistent(document.root));
}

TEST(CopyTest, CopiesAChainDeeperThanAnyTable) {
    XmlDocument source;
    ASSERT_NE(source.NewDocument("r"), nullptr);
    XmlCursor builder = RootCursor(source);
    // Each insert moves builder to the new element, so the next LastChild goes one level deeper
    // and the loop builds 3000 nested elements, not 3000 siblings.
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(builder.InsertNewElement("n", InsertPosition::LastChild));
    // The leaf is placed beside the innermost n, so the copy also has to handle a sibling at the
    // greatest depth.
    ASSERT_TRUE(builder.InsertNewElement("leaf", InsertPosition::After));
    XmlDocument destination;
    ASSERT_NE(destination.NewDocument("d"), nullptr);
    XmlCursor to = RootCursor(destination);
    ASSERT_TRUE(to.InsertCopy(RootCursor(source), InsertPosition::LastChild));
    EXPECT_EQ(Dump(to.Element()), Dump(source));
    // The source has r, 3000 n elements and leaf, which makes 3002; the extra one is the
    // destination's own root d.
    EXPECT_EQ(CountTree(destination.root).elements, 3002u + 1);
}

TEST(CopyTest, RootName) {
    XmlDocument document;
    EXPECT_EQ(document.RootName(), nullptr);
    LOAD(document, "<top/>");
    EXPECT_STREQ(document.RootName(), "top");
    document.Clear();
    EXPECT_EQ(document.RootName(), nullptr);
}

// ---- Refused allocations: nothing is left over, and the tree is as before ----

// A source large enough that its copy needs several record and string blocks, so that refusals
// fall after the copy's root as well as on it.
std::string LargeSource() {
    std::string text = "<big>";
    // Each item adds three elements and two attributes, so the whole source has 121 elements and
    // 80 attributes. The running number keeps the values different from one another.
    for (int i = 0; i < 40; ++i) {
        text += "<item n=\"" + std::to_string(i) + "\" label=\"some label text\"><v>value number " +
                std::to_string(i) + "</v><w/></item>";
    }
    return text + "</big>";
}

TEST(CopyTest, RefusedCopyAcrossDocumentsGivesEveryRecordBack) {
    for (bool andAllAfter : {false, true}) {
        SCOPED_TRACE(andAllAfter);
        // The counter lives outside the replayed body, so it adds up over all the runs.
        uint32_t hits = 0;
        ReplayAllocationFailures(
            [&] {
                XmlDocument source;
                XmlDocument destination;
                if (!source.Parse(LargeSource().c_str()) || destination.NewDocument("d") == nullptr) return;
                // A refusal during the setup ends the run, even if the setup got through it. Past
                // this line the count is zero, so a later nonzero count can only come from the
                // copy.
                if (Platform::RefusedCount() != 0) return;
                XmlElement* copy = destination.CopySubtree(source.root, true);
                if (Platform::RefusedCount() != 0) {
                    ++hits;
                    EXPECT_EQ(copy, nullptr);
                    EXPECT_TRUE(RecordsAccounted(destination)) << "records of a failed copy left over";
                } else {
                    ASSERT_NE(copy, nullptr);
                    EXPECT_EQ(Dump(copy), Dump(source));
                    // The successful copy is not linked under the destination's root, so its
                    // elements and attributes are passed in separately for the accounting to
                    // balance.
                    EXPECT_TRUE(RecordsAccounted(destination, CountTree(copy).elements, CountTree(copy).attributes));
                }
            },
            andAllAfter);
        // Without a minimum number of hits the test could pass with no refusal ever landing in the
        // copy. More than five also means that it was interrupted at several points.
        EXPECT_GT(hits, 5u);
    }
}

TEST(CopyTest, RefusedInsertCopyLeavesTheTreeAsItWas) {
    uint32_t hits = 0;
    ReplayAllocationFailures([&] {
        XmlDocument source;
        XmlDocument destination;
        if (!source.Parse(Source) || !destination.Parse("<d><e/></d>")) return;
        if (Platform::RefusedCount() != 0) return;
        XmlCursor to = RootCursor(destination);
        ASSERT_TRUE(to.MoveToFirstChild());
        XmlElement* e = to.Element();
        bool ok = to.InsertCopy(RootCursor(source), InsertPosition::After);
        if (Platform::RefusedCount() != 0) {
            ++hits;
            EXPECT_FALSE(ok);
            // A failed insert must leave the cursor alone too: it still points to the same e
            // record at depth 1, whereas success would have moved it to the copy.
            EXPECT_EQ(to.Element(), e);
            EXPECT_EQ(to.Depth(), 1);
            EXPECT_EQ(Dump(destination), "<d><e/></d>");
            EXPECT_TRUE(RecordsAccounted(destination));
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(Dump(destination), std::string("<d><e/>") + Source + "</d>");
        }
    });
    EXPECT_GT(hits, 0u);
}

// Within one document nothing but records is taken; a refused record pool gives them back.
TEST(CopyTest, RefusedRecordsWithinOneDocument) {
    uint32_t hits = 0;
    ReplayAllocationFailures([&] {
        XmlDocument document;
        if (document.NewDocument("r") == nullptr) return;
        XmlCursor cursor = RootCursor(document);
        // Fill the first record block: a chain of attributes-heavy elements.
        for (int i = 0; i < 3; ++i) {
            // Every new e goes inside the previous one, giving three nested elements with two
            // attributes each.
            if (!cursor.InsertNewElement("e", InsertPosition::LastChild) || !cursor.SetAttribute("a", "1") ||
                !cursor.SetAttribute("b", "2")) {
                return;
            }
        }
        if (Platform::RefusedCount() != 0) return;
        XmlCursor source = RootCursor(document);
        // The source is the outermost e, so one copy takes three element records and six attribute
        // records.
        ASSERT_TRUE(source.MoveToFirstChild());
        XmlCursor target = RootCursor(document);
        std::string before = Dump(document);
        bool ok = true;
        // InsertCopy leaves target on the copy, so it has to return to the root before the next
        // round; otherwise the copies would nest instead of all becoming children of r. The first
        // failure ends the loop.
        for (int i = 0; i < 4 && ok; ++i) ok = target.InsertCopy(source, InsertPosition::LastChild) && target.MoveToRoot();
        if (Platform::RefusedCount() != 0) {
            ++hits;
            EXPECT_FALSE(ok);
            // The refusal may come in a later round, when earlier copies are already linked and
            // stay in the tree. What must hold is that the unfinished copy left no records behind
            // and that the links still agree.
            EXPECT_TRUE(RecordsAccounted(document));
            EXPECT_TRUE(LinksConsistent(document.root));
        } else {
            EXPECT_TRUE(ok);
        }
    });
    EXPECT_GT(hits, 0u);
}

}  // namespace
