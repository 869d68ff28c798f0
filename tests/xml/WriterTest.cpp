// The writer: every format bit, escaping of texts and values, CDATA sections kept, headroom,
// the output block's life, trees deeper than the parser builds, caller sinks and refused blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

using namespace klxqv;

namespace {

const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string Bom = "\xEF\xBB\xBF";

// Trees are built by hand here, so that the writer is tested on its own.
XmlElement* AddChild(XmlDocument& d, XmlElement* parent, const char* name, const char* text = nullptr) {
    XmlElement* e = d.AllocElement();
    e->name = d.CopyString(name);
    if (text) e->text = d.CopyString(text);
    e->parent = parent;
    XmlElement** link = &parent->firstChild;
    while (*link) link = &(*link)->nextSibling;
    *link = e;
    return e;
}

void AddAttribute(XmlDocument& d, XmlElement* e, const char* name, const char* value) {
    XmlAttribute* a = d.AllocAttribute();
    a->name = d.CopyString(name);
    a->value = d.CopyString(value);
    XmlAttribute** link = &e->attributes;
    while (*link) link = &(*link)->next;
    *link = a;
}

// r with a child a holding "x<y" and an empty child b.
void BuildExample(XmlDocument& d) {
    d.NewDocument("r");
    AddChild(d, d.root, "a", "x<y");
    AddChild(d, d.root, "b");
}

// WriteText with the given flags, as a string of exactly the reported length.
std::string Written(XmlDocument& d, uint16_t flags) {
    d.formatFlags = flags;
    uint32_t length = 12345;
    const char* text = d.WriteText(&length, 0);
    EXPECT_NE(text, nullptr);
    if (!text) return "<refused>";
    EXPECT_EQ(text[length], '\0');
    EXPECT_EQ(std::strlen(text), length);
    return std::string(text, length);
}

struct FlagsCase {
    uint16_t flags;
    std::string expected;
};

TEST(WriterTest, EveryFormatBit) {
    const std::string flat = "<r><a>x&lt;y</a><b/></r>";
    const FlagsCase cases[] = {
        {0, Declaration + flat},
        {FormatCrLf, Declaration + flat},  // CR LF means nothing without line breaks
        {FormatLineBreaks, Declaration + "\n<r>\n<a>x&lt;y</a>\n<b/>\n</r>"},
        {FormatLineBreaks | FormatCrLf, Declaration + "\r\n<r>\r\n<a>x&lt;y</a>\r\n<b/>\r\n</r>"},
        {FormatLineBreaks | FormatTabIndent, Declaration + "\n<r>\n\t<a>x&lt;y</a>\n\t<b/>\n</r>"},
        {FormatLineBreaks | FormatSpaceIndent, Declaration + "\n<r>\n <a>x&lt;y</a>\n <b/>\n</r>"},
        {FormatLineBreaks | FormatTabIndent | FormatSpaceIndent, Declaration + "\n<r>\n\t<a>x&lt;y</a>\n\t<b/>\n</r>"},
        {FormatLineBreaks | FormatCrLf | FormatSpaceIndent, Declaration + "\r\n<r>\r\n <a>x&lt;y</a>\r\n <b/>\r\n</r>"},
        // Indentation without line breaks: the levels' tabs are still written.
        {FormatTabIndent, Declaration + "<r>\t<a>x&lt;y</a>\t<b/></r>"},
        {FormatBom, Bom + Declaration + flat},
        {FormatBom | FormatLineBreaks, Bom + Declaration + "\n<r>\n<a>x&lt;y</a>\n<b/>\n</r>"},
        {FormatNoDeclaration, flat},
        {FormatNoDeclaration | FormatLineBreaks | FormatTabIndent, "<r>\n\t<a>x&lt;y</a>\n\t<b/>\n</r>"},
        {FormatNoDeclaration | FormatBom, Bom + flat},
        {0x3F, Bom + "<r>\r\n\t<a>x&lt;y</a>\r\n\t<b/>\r\n</r>"},
        {0xFFC0, Declaration + flat},  // bits the writer does not know change nothing
    };
    XmlDocument d;
    BuildExample(d);
    for (const FlagsCase& c : cases) EXPECT_EQ(Written(d, c.flags), c.expected) << "flags " << c.flags;
}

struct EscapeCase {
    const char* text;
    const char* written;
};

// How texts come out; the CDATA sections among them pass unchanged.
const EscapeCase TextCases[] = {
    {"", ""},
    {"plain", "plain"},
    {"it's", "it&apos;s"},
    {"a<b>c&d\"e'f", "a&lt;b&gt;c&amp;d&quot;e&apos;f"},
    {"&amp;", "&amp;amp;"},
    {"&x;", "&amp;x;"},
    {"a<![CDATA[<b>&]]>c&d", "a<![CDATA[<b>&]]>c&amp;d"},
    {"<![CDATA[]]>", "<![CDATA[]]>"},
    {"<![CDATA[x", "&lt;![CDATA[x"},
    {"<![CDATA[x]]", "&lt;![CDATA[x]]"},
    {"<![CDATA", "&lt;![CDATA"},
    {"<![CDATA[a]]>b<![CDATA[c", "<![CDATA[a]]>b&lt;![CDATA[c"},
    {"<![CDATA[a]]>]]>", "<![CDATA[a]]>]]&gt;"},
    {"<![CDATA[<![CDATA[x]]>", "<![CDATA[<![CDATA[x]]>"},
    {"\xC3\xA9t\xC3\xA9 \x80\xFF", "\xC3\xA9t\xC3\xA9 \x80\xFF"},
    {"\r\n\t", "\r\n\t"},
    // Longer than the short-string path, with stops on both sides of it and at vector edges.
    {"0123456789abcdef0123456789abcdef&", "0123456789abcdef0123456789abcdef&amp;"},
    {"0123456789abcde<0123456789abcdef>0123456789abcdef\"", "0123456789abcde&lt;0123456789abcdef&gt;0123456789abcdef&quot;"},
    {"0123456789abcdef0123456789<![CDATA[<&>\"']]>0123456789abcdef'",
     "0123456789abcdef0123456789<![CDATA[<&>\"']]>0123456789abcdef&apos;"},
    {"0123456789abcdef0123456789abcdef<![CDATA[0123456789abcdef", "0123456789abcdef0123456789abcdef&lt;![CDATA[0123456789abcdef"},
    {"&&&&&&&&&&&&&&&&&&&&", "&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;"},
};

TEST(WriterTest, EscapesTexts) {
    for (const EscapeCase& c : TextCases) {
        XmlDocument d;
        d.NewDocument("t");
        d.root->text = d.CopyString(c.text);
        EXPECT_EQ(Written(d, FormatNoDeclaration), std::string("<t>") + c.written + "</t>") << c.text;
    }
}

// Attribute values are escaped like texts, except that a CDATA section is not kept: the parser
// reads none inside a value, so a kept section could end the value early or lose its entities.
TEST(WriterTest, EscapesAttributeValues) {
    const EscapeCase cases[] = {
        {"", ""},
        {"1", "1"},
        {"it's \"quoted\"", "it&apos;s &quot;quoted&quot;"},
        {"<&>", "&lt;&amp;&gt;"},
        {"<![CDATA[\"]]>", "&lt;![CDATA[&quot;]]&gt;"},
        {"<![CDATA[&amp;]]>", "&lt;![CDATA[&amp;amp;]]&gt;"},
        {"0123456789abcdef0123456789abcdef<![CDATA[x]]>", "0123456789abcdef0123456789abcdef&lt;![CDATA[x]]&gt;"},
    };
    for (const EscapeCase& c : cases) {
        XmlDocument d;
        d.NewDocument("t");
        AddAttribute(d, d.root, "k", c.text);
        EXPECT_EQ(Written(d, FormatNoDeclaration), std::string("<t k=\"") + c.written + "\"/>") << c.text;
    }
}

// Names pass unchanged, attributes keep their order, and an empty text gives a tag pair.
TEST(WriterTest, ElementsAndAttributes) {
    XmlDocument d;
    d.NewDocument("root");
    AddAttribute(d, d.root, "b", "2");
    AddAttribute(d, d.root, "a", "1");
    AddAttribute(d, d.root, "", "empty name");
    AddChild(d, d.root, "empty", "");
    AddChild(d, d.root, "none");
    XmlElement* odd = AddChild(d, d.root, "n&m<", "t");
    AddAttribute(d, odd, "k'", "v");
    EXPECT_EQ(Written(d, FormatNoDeclaration),
              "<root b=\"2\" a=\"1\" =\"empty name\"><empty></empty><none/><n&m< k'=\"v\">t</n&m<></root>");

    // An element without a name: a bare one gets a tag pair, since "</>" would read as an end tag.
    XmlDocument unnamed;
    unnamed.NewDocument("");
    AddChild(unnamed, unnamed.root, "");
    AddAttribute(unnamed, AddChild(unnamed, unnamed.root, ""), "k", "v");
    AddChild(unnamed, unnamed.root, "", "t");
    EXPECT_EQ(Written(unnamed, FormatNoDeclaration), "<><></>< k=\"v\"/><>t</></>");

    XmlDocument single;
    single.NewDocument("a");
    EXPECT_EQ(Written(single, 0), Declaration + "<a/>");
    single.root->text = single.CopyString("");
    EXPECT_EQ(Written(single, 0), Declaration + "<a></a>");
}

// An element with both text and children is written with its children only, and siblings of
// the root are not written at all.
TEST(WriterTest, TextOfAnElementWithChildrenAndSiblingsOfTheRoot) {
    XmlDocument d;
    d.NewDocument("a");
    d.root->text = d.CopyString("dropped");
    XmlElement* b = AddChild(d, d.root, "b", "kept");
    AddChild(d, b, "c", "inner");
    b->text = d.CopyString("also dropped");
    XmlElement* sibling = d.AllocElement();
    sibling->name = d.CopyString("sibling");
    d.root->nextSibling = sibling;
    EXPECT_EQ(Written(d, FormatLineBreaks | FormatTabIndent),
              Declaration + "\n<a>\n\t<b>\n\t\t<c>inner</c>\n\t</b>\n</a>");
}

TEST(WriterTest, HeadroomIsLeftUnwritten) {
    XmlDocument d;
    BuildExample(d);
    d.formatFlags = FormatNoDeclaration;
    const std::string expected = "<r><a>x&lt;y</a><b/></r>";
    for (uint32_t headroom : {0u, 1u, 4u, 1000u}) {
        uint32_t length = 0;
        char* block = d.WriteText(&length, headroom);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block, d.outputBuffer);
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(std::string(block + headroom, length), expected) << headroom;
        EXPECT_EQ(block[headroom + length], '\0');
        // The writer's state after the copying pass.
        EXPECT_EQ(d.count, length);
        EXPECT_EQ(d.outputPos, block + headroom + length);
        EXPECT_EQ(d.sink, &XmlDocument::CopySink);
    }
    // The length variable is optional.
    ASSERT_NE(d.WriteText(nullptr, 4), nullptr);
    EXPECT_EQ(std::string(d.outputBuffer + 4), expected);
}

// Each WriteText releases the block of the one before; Clear releases the last.
TEST(WriterTest, TheOutputBlockBelongsToTheDocument) {
    uint32_t live = Platform::LiveBlocks();
    {
        XmlDocument d;
        BuildExample(d);
        uint32_t withTree = Platform::LiveBlocks();
        ASSERT_NE(d.WriteText(nullptr, 0), nullptr);
        EXPECT_EQ(Platform::LiveBlocks(), withTree + 1);
        ASSERT_NE(d.WriteText(nullptr, 0), nullptr);
        EXPECT_EQ(Platform::LiveBlocks(), withTree + 1);
        d.Clear();
        EXPECT_EQ(d.outputBuffer, nullptr);
        EXPECT_EQ(Platform::LiveBlocks(), live);
        BuildExample(d);
        ASSERT_NE(d.WriteText(nullptr, 0), nullptr);
    }
    EXPECT_EQ(Platform::LiveBlocks(), live);  // destruction releases the output too
}

TEST(WriterTest, NoRootGivesNullAndLengthZero) {
    XmlDocument d;
    uint32_t length = 99;
    EXPECT_EQ(d.WriteText(&length, 8), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(d.WriteText(nullptr, 0), nullptr);

    // The output of an earlier tree is released all the same.
    BuildExample(d);
    ASSERT_NE(d.WriteText(nullptr, 0), nullptr);
    uint32_t withOutput = Platform::LiveBlocks();
    d.root = nullptr;
    length = 99;
    EXPECT_EQ(d.WriteText(&length, 0), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(d.outputBuffer, nullptr);
    EXPECT_EQ(Platform::LiveBlocks(), withOutput - 1);
}

// A chain of `levels` elements below the root, each holding the next; the innermost has a text.
void BuildChain(XmlDocument& d, int levels) {
    d.NewDocument("e0");
    XmlElement* e = d.root;
    for (int i = 1; i <= levels; ++i) e = AddChild(d, e, ("e" + std::to_string(i)).c_str());
    e->text = d.CopyString("deep");
    AddChild(d, d.root, "last");
}

// Editing can build trees deeper than the parser's 64 levels; every level is indented with as
// many tabs or spaces as it is deep, and the end tags climb back up through the parent links.
TEST(WriterTest, TreesDeeperThanTheIndentRun) {
    for (int levels : {63, 64, 65, 130, 300}) {
        for (uint16_t flags : {uint16_t(FormatLineBreaks | FormatTabIndent), uint16_t(FormatLineBreaks | FormatCrLf | FormatSpaceIndent)}) {
            XmlDocument d;
            BuildChain(d, levels);
            const char indent = (flags & FormatTabIndent) ? '\t' : ' ';
            const std::string newline = (flags & FormatCrLf) ? "\r\n" : "\n";
            std::string expected = Declaration + newline + "<e0>";
            for (int i = 1; i <= levels; ++i) {
                expected += newline + std::string(size_t(i), indent) + "<e" + std::to_string(i) + ">";
            }
            expected += "deep</e" + std::to_string(levels) + ">";  // the innermost holds only a text
            for (int i = levels - 1; i >= 1; --i) {
                expected += newline + std::string(size_t(i), indent) + "</e" + std::to_string(i) + ">";
            }
            expected += newline + std::string(1, indent) + "<last/>" + newline + "</e0>";
            EXPECT_EQ(Written(d, flags), expected) << levels << " levels, flags " << flags;
        }
    }
}

// Reads a text written with LF and one tab per level and checks, line by line, that each
// line is indented by the nesting level of its tag. Returns the deepest level seen.
int CheckTabIndentation(const std::string& text) {
    size_t start = text.find('\n') + 1;  // after the declaration
    int level = 0, deepest = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        size_t tabs = line.find_first_not_of('\t');
        const std::string tag = line.substr(tabs);
        bool closing = tag.compare(0, 2, "</") == 0;
        if (closing) --level;
        EXPECT_EQ(int(tabs), level) << tag;
        bool leaf = tag.size() >= 2 && (tag.compare(tag.size() - 2, 2, "/>") == 0 || tag.find("</") != std::string::npos);
        if (!closing && !leaf) ++level;
        if (level > deepest) deepest = level;
        start = end + 1;
    }
    EXPECT_EQ(level, 0);
    return deepest;
}

// The same with the editing operations of the cursor: a parsed chain of 60 levels gets a copy
// of itself inserted below its innermost element, twice, and is written with one tab a level.
TEST(WriterTest, DeepTreeBuiltWithTheCursor) {
    std::string open, close;
    for (int i = 0; i < 60; ++i) {
        open += "<e" + std::to_string(i) + " k='" + std::to_string(i) + "'>";
        close = "</e" + std::to_string(i) + ">" + close;
    }
    XmlDocument d;
    ASSERT_TRUE(d.Parse((open + "<leaf/>" + close).c_str()));
    for (int copy = 0; copy < 2; ++copy) {
        XmlCursor source;
        ASSERT_TRUE(source.Attach(&d));
        XmlCursor target;
        ASSERT_TRUE(target.Attach(&d));
        while (target.MoveToFirstChild()) {
        }
        ASSERT_TRUE(target.InsertCopy(source, InsertPosition::LastChild));
    }
    const std::string text = Written(d, FormatLineBreaks | FormatTabIndent);
    // The innermost element lies 60 levels down, then 60 + 1 + 60, then 121 + 1 + 121.
    EXPECT_EQ(CheckTabIndentation(text), 243);
    // What comes out deeper than 64 levels is beyond the parser, which says so.
    XmlDocument reread;
    EXPECT_FALSE(reread.Parse(text.c_str()));
    EXPECT_EQ(reread.parseErrorCode, ParseTooDeep);
}

// A caller's sink receives exactly the bytes of WriteText, piece by piece.
std::string sinkBytes;
std::vector<uint32_t> sinkPieces;

void CollectingSink(XmlDocument*, const char* bytes, uint32_t count) {
    sinkBytes.append(bytes, count);
    sinkPieces.push_back(count);
}

TEST(WriterTest, CallerSinkSeesTheSameBytes) {
    XmlDocument d;
    BuildExample(d);
    AddAttribute(d, d.root->firstChild, "k", "1&\"2\"");
    d.root->firstChild->nextSibling->text = d.CopyString("a<![CDATA[<b>&]]>c&d 0123456789abcdef0123456789 'q'");
    for (uint16_t flags : {uint16_t(0), uint16_t(0x05), uint16_t(0x1B), uint16_t(0x3F)}) {
        const std::string expected = Written(d, flags);
        sinkBytes.clear();
        sinkPieces.clear();
        d.sink = CollectingSink;
        d.WriteTree();
        EXPECT_EQ(sinkBytes, expected) << flags;
    }

    // WriteEscaped hands the pending run before each replacement to the sink, and a CDATA
    // section together with the run before it.
    sinkBytes.clear();
    sinkPieces.clear();
    d.sink = CollectingSink;
    d.WriteEscaped("ab&c<![CDATA[<]]>d");
    EXPECT_EQ(sinkBytes, "ab&amp;c<![CDATA[<]]>d");
    EXPECT_EQ(sinkPieces, (std::vector<uint32_t>{2, 5, 14, 1}));

    sinkBytes.clear();
    d.Emit("xyz", 2);
    d.EmitString("<tag>");
    EXPECT_EQ(sinkBytes, "xy<tag>");
}

// The escaping rules written out plainly, for the comparison below: texts keep a CDATA section
// that is closed later in the string (its "]]>" searched from the opener's last '['), values
// keep none; a section opener without a close is escaped, and so is every later one.
std::string EscapedPlainly(const std::string& s, bool keepSections) {
    std::string out;
    bool sectionsPossible = keepSections;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '<' && sectionsPossible && s.compare(i, 9, "<![CDATA[") == 0) {
            size_t close = s.find("]]>", i + 8);
            if (close != std::string::npos) {
                out.append(s, i, close + 3 - i);
                i = close + 2;
                continue;
            }
            sectionsPossible = false;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Random texts and values of every length up to a few blocks, the bytes to replace and section
// delimiters anywhere in them, the last of them ending at the output block's end: the writer's
// vector paths (16, 32 and 64 bytes a round) must give what the plain rules give, through
// WriteText and a caller's sink, for the strings of an edited tree and of a parsed one.
TEST(WriterTest, LongStringsEscapeAsThePlainRulesSay) {
    std::mt19937 random(20261222);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const char* const pieces[] = {"&", "<", ">", "\"", "'", "<![CDATA[", "]]>", "abcdefghijklmnop", "x", " ", "\xC3\xA9"};
    for (int round = 0; round < 200; ++round) {
        XmlDocument d;
        d.NewDocument("r");
        std::string expected = "<r>";
        int children = 1 + pick(30);
        for (int i = 0; i < children; ++i) {
            std::string text, value;
            for (int k = pick(4) == 0 ? 40 + pick(40) : pick(12); k > 0; --k) text += pieces[pick(11)];
            for (int k = pick(12); k > 0; --k) value += pieces[pick(11)];
            XmlElement* e = AddChild(d, d.root, "e", text.empty() ? nullptr : text.c_str());
            AddAttribute(d, e, "v", value.c_str());
            expected += "<e v=\"" + EscapedPlainly(value, false) + "\"";
            expected += text.empty() ? "/>" : ">" + EscapedPlainly(text, true) + "</e>";
        }
        expected += "</r>";
        ASSERT_EQ(Written(d, FormatNoDeclaration), expected) << round;
        // Parsed, the same strings lie in one block, where the 32- and 64-byte rounds read them.
        XmlDocument parsed;
        ASSERT_TRUE(parsed.Parse(expected.c_str())) << round;
        EXPECT_EQ(Written(parsed, FormatNoDeclaration), expected) << round;
        sinkBytes.clear();
        sinkPieces.clear();
        d.sink = CollectingSink;
        d.WriteTree();
        EXPECT_EQ(sinkBytes, expected) << round;
    }
}

// One byte to replace at every place of plain runs of lengths around the 16-, 32- and 64-byte
// rounds, in a text and in a value of a parsed document (whose strings the rounds read): each
// comes out as the plain rules say.
TEST(WriterTest, EachPlaceInTheVectorRoundsIsEscaped) {
    const char replaced[] = {'&', '<', '>', '"', '\''};
    const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    int k = 0;
    for (size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 96u, 97u, 127u, 128u, 129u, 200u}) {
        for (size_t at = 0; at < length; ++at, ++k) {
            std::string plain(length, 'x');
            for (size_t i = 0; i < length; ++i) plain[i] = char('a' + i % 26);
            std::string decoded = plain, source = plain;
            decoded[at] = replaced[k % 5];
            source.replace(at, 1, entities[k % 5]);
            std::string text = "<r><e v=\"" + source + "\">" + source + "</e><f>" + plain + "</f></r>";
            XmlDocument d;
            ASSERT_TRUE(d.Parse(text.c_str())) << text;
            std::string escaped = EscapedPlainly(decoded, true);
            EXPECT_EQ(Written(d, FormatNoDeclaration),
                      "<r><e v=\"" + EscapedPlainly(decoded, false) + "\">" + escaped + "</e><f>" + plain + "</f></r>")
                << length << " " << at;
        }
    }
}

// Two bytes to replace at every pair of places in and around the copying pass's 64-byte rounds,
// in a text and a value of a parsed document: a round with one stop is copied without a branch
// on it, one with two goes the block way; either comes out as the plain rules say. The gaps are
// those where the second stop falls in the same round, at its last lane, or just past it.
TEST(WriterTest, TwoStopsAtEveryPairOfPlacesInTheRounds) {
    const char replaced[] = {'&', '<', '>', '"', '\''};
    const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    int k = 0;
    for (size_t first = 0; first < 70; ++first) {
        for (size_t gap : {1u, 2u, 31u, 32u, 33u, 62u, 63u, 64u, 65u}) {
            size_t second = first + gap;
            ++k;
            std::string plain;
            for (size_t i = 0; i < 200; ++i) plain += char('a' + i % 26);
            std::string decoded = plain, source = plain;
            decoded[first] = replaced[k % 5];
            decoded[second] = replaced[(k + 1) % 5];
            source.replace(second, 1, entities[(k + 1) % 5]);
            source.replace(first, 1, entities[k % 5]);
            std::string text = "<r><e v=\"" + source + "\">" + source + "</e></r>";
            XmlDocument d;
            ASSERT_TRUE(d.Parse(text.c_str())) << text;
            EXPECT_EQ(Written(d, FormatNoDeclaration),
                      "<r><e v=\"" + EscapedPlainly(decoded, false) + "\">" + EscapedPlainly(decoded, true) + "</e></r>")
                << first << " " << gap;
        }
    }
}

// A CDATA section, a "<!" that opens none and a lone '<' at every place of texts around the
// rounds' widths, in a parsed document: the measuring rounds stop only at a "<!", the rest are
// escaped, and the length measured is the length written.
TEST(WriterTest, SectionOpenersAtEveryPlaceOfTheRounds) {
    // The long section has no other stop within 64 bytes of its '<': a round of the copying pass
    // that holds its opener has that one stop only, and must leave it to the block way.
    const char* const inserts[] = {"<![CDATA[<&>]]>", "<!x", "<", "<!",
                                   "<![CDATA[abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl]]>"};
    for (size_t length : {31u, 32u, 33u, 63u, 64u, 65u, 96u, 130u}) {
        for (size_t at = 0; at <= length; ++at) {
            for (const char* insert : inserts) {
                std::string plain;
                for (size_t i = 0; i < length; ++i) plain += char('a' + i % 26);
                std::string decoded = plain;
                decoded.insert(at, insert);
                std::string source = decoded;
                // In the source the bytes to replace are entities, a section stays as it is.
                if (source.find("<![CDATA[") == std::string::npos) {
                    size_t lt = source.find('<');
                    source.replace(lt, 1, "&lt;");
                } else {
                    size_t close = source.find("]]>");
                    std::string inner = source.substr(0, close);
                    source = inner + source.substr(close);
                }
                XmlDocument d;
                std::string text = "<r><e>" + source + "</e></r>";
                ASSERT_TRUE(d.Parse(text.c_str())) << text;
                EXPECT_EQ(Written(d, FormatNoDeclaration), "<r><e>" + EscapedPlainly(decoded, true) + "</e></r>")
                    << length << " " << at << " " << insert;
            }
        }
    }
}

// The close of a kept CDATA section at every place around the 32-byte reads that look for it,
// and a section opener left open whose string is followed, at every distance, by another that
// holds a "]]>": the first is kept whole, the second is escaped (a close after the string's
// NUL belongs to another string).
TEST(WriterTest, SectionClosesAtEveryPlaceOfTheirSearch) {
    for (size_t length = 0; length <= 70; ++length) {
        std::string inner;
        for (size_t i = 0; i < length; ++i) inner += i % 7 == 3 ? ']' : char('a' + i % 26);
        std::string text = "<r><e>ab<![CDATA[" + inner + "]]>cd&amp;</e></r>";
        XmlDocument d;
        ASSERT_TRUE(d.Parse(text.c_str())) << text;
        EXPECT_EQ(Written(d, FormatNoDeclaration), text) << length;
    }
    for (size_t distance = 0; distance <= 40; ++distance) {
        std::string before(distance, 'x');
        std::string text = "<r><e>ab&lt;![CDATA[cd</e><f>" + before + "]]&gt;</f></r>";
        XmlDocument d;
        ASSERT_TRUE(d.Parse(text.c_str())) << text;
        EXPECT_EQ(Written(d, FormatNoDeclaration), text) << distance;
    }
}

// A CDATA section longer than a round at every place of a text whose stops are dense enough for
// the copying pass's branch-free rounds (an entity after the section): the round that holds the
// section's '<' has no other stop, and must leave the section to the block way.
TEST(WriterTest, LongSectionAtEveryPlaceOfTheRounds) {
    const std::string section = "<![CDATA[abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl]]>";
    for (size_t at = 0; at <= 130; ++at) {
        std::string before, after;
        for (size_t i = 0; i < at; ++i) before += char('a' + i % 26);
        for (size_t i = 0; i < 100; ++i) after += char('a' + i % 26);
        XmlDocument d;
        std::string text = "<r><e>" + before + section + after + "&amp;</e></r>";
        ASSERT_TRUE(d.Parse(text.c_str())) << text;
        EXPECT_EQ(Written(d, FormatNoDeclaration), text) << at;
    }
}

// Long texts with from one to many bytes to replace, at scattered places: few stops are copied
// block by block, dense ones in the rounds without a branch on each (the measuring pass decides
// by the share of bytes the replacements add); both ways give what the plain rules give.
TEST(WriterTest, SparseAndDenseStopsInLongTexts) {
    const char replaced[] = {'&', '<', '>', '"', '\''};
    const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (size_t stops : {1u, 2u, 4u, 8u, 16u, 32u, 64u}) {
        std::string decoded, source;
        for (size_t i = 0; i < 2000; ++i) {
            // Places spread by a multiplicative step, so that their lanes in the rounds vary.
            if ((i * 2654435761u) % 2000 < stops) {
                decoded += replaced[i % 5];
                source += entities[i % 5];
            } else {
                decoded += char('a' + i % 26);
                source += char('a' + i % 26);
            }
        }
        XmlDocument d;
        std::string text = "<r><e>" + source + "</e><f>" + source + "</f></r>";
        ASSERT_TRUE(d.Parse(text.c_str())) << stops;
        std::string escaped = EscapedPlainly(decoded, true);
        EXPECT_EQ(Written(d, FormatNoDeclaration), "<r><e>" + escaped + "</e><f>" + escaped + "</f></r>") << stops;
    }
}

// The end of a text whose stops are dense enough for the branch-free rounds, at every place of
// its last round, with no stop, one (each byte to replace, a "<!" that opens nothing, a short
// section) at every place before its NUL, or two: the round that holds the NUL is stored whole
// where it has at most one stop before it, and the strings after the NUL (a name, a text with
// its own stops) are the next pieces. The measuring pass ends its rounds the same way; Written
// checks that the length measured is the length written. The text is the last piece but the
// end tags, so its last rounds also come near the output block's end.
TEST(WriterTest, DenseTextsEndAtEveryPlaceOfTheirLastRound) {
    const char* const inserts[] = {"&", "<", ">", "\"", "'", "<!x", "<![CDATA[a]]>"};
    const char* const sources[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&lt;!x", "<![CDATA[a]]>"};
    std::string dense, denseSource;
    for (size_t i = 0; i < 256; ++i) {
        bool stop = i % 16 == 7;
        dense += stop ? '&' : char('a' + i % 26);
        denseSource += stop ? "&amp;" : std::string(1, char('a' + i % 26));
    }
    for (size_t tail = 0; tail <= 70; ++tail) {
        for (size_t at = 0; at <= tail; ++at) {
            for (size_t k = 0; k < 8; ++k) {
                std::string decoded = dense, source = denseSource;
                for (size_t i = 0; i < tail; ++i) {
                    char c = char('A' + (i * 7) % 26);
                    // k == 7: two stops, the second at the tail's last byte.
                    bool second = k == 7 && i + 1 == tail && i != at;
                    if (i == at && k < 7) {
                        decoded += inserts[k];
                        source += sources[k];
                    } else if (i == at || second) {
                        decoded += '>';
                        source += "&gt;";
                    } else {
                        decoded += c;
                        source += c;
                    }
                }
                std::string text = "<r><e>" + source + "</e><f>a&amp;b</f></r>";
                XmlDocument d;
                ASSERT_TRUE(d.Parse(text.c_str())) << text;
                EXPECT_EQ(Written(d, FormatNoDeclaration),
                          "<r><e>" + EscapedPlainly(decoded, true) + "</e><f>a&amp;b</f></r>")
                    << tail << " " << at << " " << k;
            }
        }
    }
}

// Attributes with names and values of every length around the reads of the short paths (16 and
// 32 bytes), with and without a byte to replace at their end, in a parsed document (whose
// strings lie in the text block) and an edited one, written with and without line breaks: each
// comes out as the plain rules say, through WriteText and a caller's sink.
TEST(WriterTest, AttributesOfEveryLengthAroundTheShortReads) {
    std::string source = "<r>", expected = "<r>";
    XmlDocument edited;
    edited.NewDocument("r");
    for (size_t nameLength = 1; nameLength <= 34; nameLength += 1) {
        XmlElement* e = AddChild(edited, edited.root, "e");
        source += "<e";
        expected += "<e";
        for (size_t valueLength = 0; valueLength <= 34; valueLength += (valueLength < 12 ? 3 : 1)) {
            std::string name(nameLength, 'n');
            name += char('a' + valueLength % 26);
            std::string value(valueLength, 'v');
            if (valueLength % 4 == 3) value.back() = '&';
            AddAttribute(edited, e, name.c_str(), value.c_str());
            std::string written = value;
            if (valueLength % 4 == 3) written.replace(written.size() - 1, 1, "&amp;");
            source += " " + name + "=\"" + written + "\"";
            expected += " " + name + "=\"" + written + "\"";
        }
        source += "/>";
        expected += "/>";
    }
    source += "</r>";
    expected += "</r>";
    XmlDocument parsed;
    ASSERT_TRUE(parsed.Parse(source.c_str()));
    for (XmlDocument* d : {&parsed, &edited}) {
        EXPECT_EQ(Written(*d, FormatNoDeclaration), expected);
        sinkBytes.clear();
        d->sink = CollectingSink;
        d->WriteTree();
        EXPECT_EQ(sinkBytes, expected);
        // With line breaks and tabs, the same tags one a line.
        std::string lines = Written(*d, FormatNoDeclaration | FormatLineBreaks | FormatTabIndent);
        std::string joined;
        for (char c : lines) {
            if (c != '\n' && c != '\t') joined += c;
        }
        EXPECT_EQ(joined, expected);
    }
}

// Values of every length around the measuring pass's one or two 32-byte reads of a value, with
// one or two bytes to replace at every place, after names around its 16-byte read of a name, in a
// parsed document: the replacements are summed from the reads when the NUL lies in them, and the
// length measured is the length written (Written checks both).
TEST(WriterTest, ValuesWithBytesToReplaceAtEveryPlaceOfTheShortReads) {
    const char replaced[] = "&<>\"'";
    const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    int k = 0;
    for (size_t nameLength : {1u, 15u, 16u}) {
        for (size_t length = 1; length <= 66; ++length) {
            for (size_t at = 0; at < length; ++at) {
                for (size_t count : {1u, 2u}) {
                    ++k;
                    std::string decoded(length, 'v'), source;
                    decoded[at] = replaced[k % 5];
                    if (count == 2) decoded[length - 1 - at] = replaced[(k + 2) % 5];
                    for (char c : decoded) {
                        const char* kind = c == 'v' ? nullptr : std::strchr(replaced, c);
                        source += kind ? std::string(entities[kind - replaced]) : std::string(1, c);
                    }
                    std::string name(nameLength, 'n');
                    XmlDocument d;
                    std::string text = "<r><e " + name + "=\"" + source + "\" " + name + "x=\"" + source + "\"/></r>";
                    ASSERT_TRUE(d.Parse(text.c_str())) << text;
                    EXPECT_EQ(Written(d, FormatNoDeclaration), text) << nameLength << " " << length << " " << at;
                }
            }
        }
    }
}

// A value of up to 63 bytes with up to four bytes to replace is copied from one or two 32-byte
// reads, each replacement stored over it and the bytes after it stored again (up to 102 bytes
// from the attribute's start, after a name of 15, for a value of up to 31; up to 165 for a longer
// one). Such an attribute at every distance from the end of the output block, with one byte to
// replace at its first, a middle or its last place, or four or six (more than those reads take)
// at its last places, replaced by the longest entities (the farthest stores): each comes out as
// the plain rules say, and nothing is stored past the block (a build with the address sanitizer
// tells).
TEST(WriterTest, ValueWithBytesToReplaceAtEveryDistanceFromTheBlockEnd) {
    const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    const char* const longest[] = {"&quot;", "&apos;"};
    struct Case {
        size_t length;
        size_t first, count;  // the places of the bytes to replace
    };
    std::vector<Case> cases;
    for (size_t length : {size_t(1), size_t(2), size_t(15), size_t(16), size_t(17), size_t(30), size_t(31), size_t(32),
                          size_t(33), size_t(47), size_t(62), size_t(63), size_t(64), size_t(65)}) {
        for (size_t at : {size_t(0), length / 2, length - 1}) cases.push_back({length, at, 1});
        for (size_t count : {size_t(4), size_t(6)}) {
            if (length >= count) cases.push_back({length, length - count, count});
        }
    }
    const std::string name(15, 'n');
    int k = 0;
    for (const Case& c : cases) {
        std::string source;
        for (size_t i = 0; i < c.length; ++i) {
            if (i < c.first || i >= c.first + c.count) source += "v";
            else source += c.count == 1 ? entities[k++ % 5] : longest[k++ % 2];
        }
        for (size_t tail = 0; tail <= 180; ++tail) {
            std::string text = "<r><e " + name + "=\"" + source + "\"/>";
            if (tail > 0) text += "<" + std::string(tail, 't') + "/>";
            text += "</r>";
            XmlDocument d;
            ASSERT_TRUE(d.Parse(text.c_str())) << text;
            EXPECT_EQ(Written(d, FormatNoDeclaration), text) << c.length << " " << c.count << " " << tail;
        }
    }
}

// Short texts with bytes to replace (one to five, at the start, at the end of each read width),
// a '<' that opens nothing, a "<!" without a section, a section, a "<!" across two 32-byte reads,
// at every distance from the end of the output block: the short reads store a text whole and
// stop at its first byte to replace, the long way takes over from there. Each comes out as the
// plain rules say and the length measured is the length written (Written checks both); nothing
// is stored past the block (a build with the address sanitizer tells).
TEST(WriterTest, TextWithBytesToReplaceAtEveryDistanceFromTheBlockEnd) {
    struct Case {
        const char* why;
        std::string decoded;  // the text as the tree holds it
    };
    const std::string words = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab";  // 64
    std::vector<Case> cases = {
        {"one at the start", "\"" + words.substr(0, 20)},
        {"one at the end of 31", words.substr(0, 30) + "&"},
        {"one at the end of 32", words.substr(0, 31) + "'"},
        {"one at the end of 63", words.substr(0, 62) + ">"},
        {"four at the end of 63", words.substr(0, 59) + "\"'\"'"},
        {"five: the long way", words.substr(0, 40) + "&&&&&"},
        {"64 bytes: the long way", words.substr(0, 63) + "&"},
        {"a '<' that opens nothing", words.substr(0, 30) + "<" + words.substr(0, 20)},
        {"\"<!\" without a section", words.substr(0, 30) + "<!" + words.substr(0, 20)},
        {"a section with an entity after it", "a<![CDATA[x<y]]>b&c"},
        {"a '<' across the two reads", words.substr(0, 31) + "<!b"},
    };
    for (const Case& c : cases) {
        bool keeps = c.decoded.find("<![CDATA[") != std::string::npos;
        std::string source;
        for (char ch : c.decoded) {
            switch (ch) {
                case '&': source += "&amp;"; break;
                case '<': source += keeps ? "<" : "&lt;"; break;
                case '>': source += keeps ? ">" : "&gt;"; break;
                case '"': source += "&quot;"; break;
                case '\'': source += "&apos;"; break;
                default: source += ch;
            }
        }
        const std::string written = EscapedPlainly(c.decoded, true);
        for (size_t tail = 0; tail <= 160; ++tail) {
            std::string text = "<r><e>" + source + "</e>";
            if (tail > 0) text += "<" + std::string(tail, 't') + "/>";
            text += "</r>";
            XmlDocument d;
            ASSERT_TRUE(d.Parse(text.c_str())) << c.why << " " << text;
            std::string expected = "<r><e>" + written + "</e>";
            if (tail > 0) expected += "<" + std::string(tail, 't') + "/>";
            expected += "</r>";
            EXPECT_EQ(Written(d, FormatNoDeclaration), expected) << c.why << " " << tail;
        }
    }
}

// Values and texts of up to 66 bytes with from one to six bytes to replace, spread over them, in a
// parsed document: up to four within the one or two 32-byte reads are copied from them, more go
// the long way; each comes out as the plain rules say.
TEST(WriterTest, ValuesWithSeveralBytesToReplaceInTheShortRead) {
    const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    int k = 0;
    for (size_t length = 1; length <= 66; ++length) {
        for (size_t count = 1; count <= 6 && count <= length; ++count) {
            for (size_t start = 0; start < length; ++start) {
                std::vector<bool> replaced(length, false);
                for (size_t i = 0; i < count; ++i) replaced[(start + i * (length / count + 1)) % length] = true;
                std::string source;
                for (size_t i = 0; i < length; ++i) source += replaced[i] ? entities[k++ % 5] : "v";
                std::string text = "<r><e a=\"" + source + "\" b=\"" + source + "\"/><t>" + source + "</t></r>";
                XmlDocument d;
                ASSERT_TRUE(d.Parse(text.c_str())) << text;
                EXPECT_EQ(Written(d, FormatNoDeclaration), text) << length << " " << count << " " << start;
            }
        }
    }
}

// The two built-in sinks, called on their own: one counts, the other copies and advances.
TEST(WriterTest, MeasureAndCopySinks) {
    XmlDocument d;
    d.count = 10;
    XmlDocument::MeasureSink(&d, "abc", 3);
    EXPECT_EQ(d.count, 13u);
    char buffer[8] = {};
    d.outputPos = buffer;
    XmlDocument::CopySink(&d, "abc", 3);
    XmlDocument::CopySink(&d, "de", 2);
    EXPECT_EQ(std::string(buffer), "abcde");
    EXPECT_EQ(d.outputPos, buffer + 5);

    // WriteEscaped and WriteTree through the measuring sink count the bytes of the text.
    BuildExample(d);
    d.formatFlags = 0x05;
    d.count = 0;
    d.sink = &XmlDocument::MeasureSink;
    d.WriteTree();
    EXPECT_EQ(d.count, Written(d, 0x05).size());
    d.count = 0;
    d.sink = &XmlDocument::MeasureSink;
    d.WriteEscaped("a<b");
    EXPECT_EQ(d.count, 6u);
}

// A refused block: null, no output block, the measured length still reported, the previous
// output gone, and the tree untouched.
TEST(WriterTest, RefusedBlock) {
    XmlDocument d;
    BuildExample(d);
    uint32_t length = 0;
    ASSERT_NE(d.WriteText(&length, 0), nullptr);
    const uint32_t expectedLength = length;
    const std::string expected(d.outputBuffer, length);
    uint32_t withOutput = Platform::LiveBlocks();

    Platform::RefuseBlockAllocation(1, false);
    length = 0;
    EXPECT_EQ(d.WriteText(&length, 16), nullptr);
    EXPECT_EQ(Platform::RefusedCount(), 1u);
    Platform::AllowBlockAllocations();
    EXPECT_EQ(d.outputBuffer, nullptr);
    EXPECT_EQ(length, expectedLength);
    EXPECT_EQ(d.count, expectedLength);
    EXPECT_EQ(Platform::LiveBlocks(), withOutput - 1);

    // Nothing was damaged: the next write gives the same text.
    ASSERT_NE(d.WriteText(&length, 0), nullptr);
    EXPECT_EQ(std::string(d.outputBuffer, length), expected);
}

// Parse and write with the 1st, 2nd, ... block refused: each run either fails in the parse
// with code 11, or in the writer with null, or gives the whole text; nothing leaks.
TEST(WriterTest, RefusedAllocationsReplayed) {
    std::string text = "<?xml version='1.0'?>\n<root>\n";
    for (int i = 0; i < 100; ++i)
        text += "\t<item id='" + std::to_string(i) + "'>t &amp; " + std::to_string(i) + "<sub/></item>\n";
    text += "</root>";
    std::string expected;
    {
        XmlDocument reference;
        ASSERT_TRUE(reference.Parse(text.c_str()));
        expected = Written(reference, reference.formatFlags);
    }
    for (bool andAllAfter : {false, true}) {
        uint32_t writerRefusals = 0;
        ReplayAllocationFailures(
            [&] {
                XmlDocument d;
                if (!d.Parse(text.c_str())) {
                    EXPECT_EQ(d.parseErrorCode, ParseMemoryError);
                    return;
                }
                uint32_t refusedBefore = Platform::RefusedCount();
                uint32_t length = 0;
                const char* written = d.WriteText(&length, 2);
                EXPECT_EQ(length, expected.size());
                if (written) {
                    EXPECT_EQ(std::string(written + 2, length), expected);
                } else {
                    ++writerRefusals;
                    EXPECT_GT(Platform::RefusedCount(), refusedBefore);
                    EXPECT_EQ(d.outputBuffer, nullptr);
                }
            },
            andAllAfter);
        EXPECT_GE(writerRefusals, 1u);
    }
}

}  // namespace
