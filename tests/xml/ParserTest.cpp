// The parser: trees, texts and attributes it builds, every error code with its offset, the
// layout bits, the scanners on their own, nesting limits, refused memory and reading bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/Platform.h"
#include "tests/support/AllocationReplay.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

// A compact picture of a tree: name, [attributes], {text}, (children). Checks parent links on
// the way down.
std::string Dump(const XmlElement* e) {
    std::string out = e->name ? e->name : "<null>";
    if (e->attributes) {
        out += '[';
        for (const XmlAttribute* a = e->attributes; a; a = a->next) {
            if (a != e->attributes) out += ' ';
            out += std::string(a->name) + '=' + a->value;
        }
        out += ']';
    }
    if (e->text) out += std::string("{") + e->text + '}';
    if (e->firstChild) {
        out += '(';
        for (const XmlElement* c = e->firstChild; c; c = c->nextSibling) {
            EXPECT_EQ(c->parent, e) << "parent link of " << c->name;
            if (c != e->firstChild) out += ',';
            out += Dump(c);
        }
        out += ')';
    }
    return out;
}

struct TreeCase {
    const char* text;
    const char* tree;
};

const TreeCase TreeCases[] = {
    {"<a/>", "a"},
    {"<a></a>", "a"},
    {"<a> </a>", "a{ }"},
    {"<a>\n\t</a>", "a{\n\t}"},
    {"<a x='1' y='2'>t</a>", "a[x=1 y=2]{t}"},
    {"<a x=\"1\" y=\"2\">t</a>", "a[x=1 y=2]{t}"},
    {"<a x = '1'\ty\n=\n\"2\"/>", "a[x=1 y=2]"},
    {"<a x='1'y='2'/>", "a[x=1 y=2]"},
    {"<a x='1' \xC3\xA9 y='2'/>", "a[x=1 y=2]"},  // bytes above 0x7F separate attributes
    {"<a ='v'/>", "a[=v]"},
    {"<a x='it\"s' y=\"it's\"/>", "a[x=it\"s y=it's]"},
    {"<a x='<>' y='&lt;&amp;&gt;&quot;&apos;'/>", "a[x=<> y=<&>\"']"},
    {"<a>&lt;b&gt; &amp; &apos;</a>", "a{<b> & '}"},
    {"<a>&quot;</a>", "a{\"}"},
    {"<a>&lt;&x;</a>", "a{<&x;}"},
    {"<a>&amp &am;p &#60;</a>", "a{&amp &am;p &#60;}"},
    {"<a>x<![CDATA[<y>]]>z</a>", "a{x<![CDATA[<y>]]>z}"},
    {"<a>&amp;<![CDATA[<y>]]>z</a>", "a{&<![CDATA[<y>]]>z}"},
    {"<a>&amp;<![CDATA[&lt;]]>&gt;<![CDATA[]]>z</a>", "a{&<![CDATA[&lt;]]>><![CDATA[]]>z}"},
    {"<a><![CDATA[]]></a>", "a{<![CDATA[]]>}"},
    {"<a>x<!--c-->y</a>", "a{x}"},
    {"<a><!-->x</a>", "a"},
    {"<a>x<?pi &amp; ?>y</a>", "a{x}"},
    {"<a><b>1</b>tail</a>", "a(b{1})"},
    {"<a>t<b/></a>", "a{t}(b)"},
    {"<a><b/><c>t</c><d x='1'/></a>", "a(b,c{t},d[x=1])"},
    {"<a><a><a/></a></a>", "a(a(a))"},
    {"<a><b><c/></b><d><e>deep</e></d></a>", "a(b(c),d(e{deep}))"},
    {"<?xml version='1.0'?><!-- c --><a/><b/>", "a"},
    {"\xEF\xBB\xBF<a/>", "a"},  // the mark is character data before the root
    {"lead<a>x</a>trailing < garbage", "a{x}"},
    // The parse ends where the root does, whichever way it ends: nothing after it is read.
    {"<a/><b>unclosed", "a"},
    {"<a></a ></c><", "a"},
    {"<a><b/></a></c>&", "a(b)"},
    {"<a></a >", "a"},
    {"<a>\xC3\xA9t\xC3\xA9</a>", "a{\xC3\xA9t\xC3\xA9}"},
    {"<a:b c:d='1'/>", "a:b[c:d=1]"},
    {"<!DOCTYPE/>", "!DOCTYPE"},
    {"< />", ""},  // a name may be empty
    {"<>t</>", "{t}"},
    {"<r>< x='1'/><\t/></r>", "r([x=1],)"},
};

TEST(ParserTest, BuildsTheTree) {
    for (const TreeCase& c : TreeCases) {
        XmlDocument d;
        ASSERT_TRUE(d.Parse(c.text)) << c.text << ": error " << d.parseErrorCode << " at " << d.count;
        ASSERT_NE(d.root, nullptr);
        EXPECT_EQ(d.root->parent, nullptr);
        EXPECT_EQ(d.root->nextSibling, nullptr) << c.text;
        EXPECT_EQ(Dump(d.root), c.tree) << c.text;
        EXPECT_EQ(d.count, 0u);
    }
}

struct ErrorCase {
    const char* text;
    int32_t code;
    uint32_t offset;
};

const ErrorCase ErrorCases[] = {
    {"", 1, 0},
    {"   ", 1, 3},
    {"text only", 1, 9},
    {"<a>", 1, 3},
    {"<a><b>", 1, 6},
    {"<a>&lt;", 1, 7},  // offsets count bytes of the original text, not of the decoded one
    {"<?xml", 1, 5},
    {"<a><!-- c -->", 1, 13},
    {"</a>", 3, 4},
    {"<a></b>", 6, 7},
    {"<a><b></a>", 6, 10},
    {"<a>\n<b>\n</c>", 6, 12},
    {"<a x>", 8, 4},
    {"<a x", 8, 4},
    {"<a x  y='1'>", 8, 6},
    {"<a x=1>", 10, 5},
    {"<a x=>", 10, 5},
    {"<a x=", 10, 5},
    {"<a x='1>", 8, 8},
    {"<a x=\"1'>", 8, 9},
    {"<a x='&amp;", 8, 11},
    {"<a / >", 12, 3},
    {"<a x='1'/ >", 12, 8},
    {"<a/", 12, 2},
    {"<a", 5, 2},
    {"<a ", 5, 3},
    {"<a x='1'", 5, 8},
    {"<a></a", 5, 6},
    {"<a></a x>", 5, 7},
    {"<a>x<!-", 5, 7},
    {"<a><!-- x</a>", 7, 4},
    {"<!--", 7, 1},
    {"<a><!-- -- ->", 7, 4},
    {"<a><![CDATA[ x</a>", 13, 4},
    {"<a>x<![CDATA[]]</a>", 13, 5},
    {"<caf\xC3\xA9/>", 8, 4},
    {"<!DOCTYPE a><a/>", 8, 11},
};

TEST(ParserTest, ReportsEachErrorWithItsOffset) {
    for (const ErrorCase& c : ErrorCases) {
        XmlDocument d;
        EXPECT_FALSE(d.Parse(c.text)) << c.text;
        EXPECT_EQ(d.parseErrorCode, c.code) << c.text;
        EXPECT_EQ(d.count, c.offset) << c.text;
        EXPECT_EQ(d.root, nullptr) << c.text;
    }
}

// 63 levels with content and an empty element inside parse; the 64th start tag with content
// is refused just after its '>'.
TEST(ParserTest, NestingLimit) {
    std::string open, close;
    for (int i = 0; i < 63; ++i) {
        open += "<e>";
        close = "</e>" + close;
    }
    XmlDocument d;
    ASSERT_TRUE(d.Parse((open + "<leaf/>" + close).c_str()));
    const XmlElement* e = d.root;
    int depth = 0;
    while (e->firstChild) {
        e = e->firstChild;
        ++depth;
    }
    EXPECT_EQ(depth, 63);
    EXPECT_STREQ(e->name, "leaf");

    std::string tooDeep = open + "<e>" + "<leaf/>" + "</e>" + close;
    EXPECT_FALSE(d.Parse(tooDeep.c_str()));
    EXPECT_EQ(d.parseErrorCode, ParseTooDeep);
    EXPECT_EQ(d.count, 64u * 3u);
    EXPECT_EQ(d.root, nullptr);
}

TEST(ParserTest, MessagesOfTheCodes) {
    const char* const expected[] = {"",
                                    "Incomplete XML document",
                                    "Tree is too deep",
                                    "Unexpected end tag",
                                    "Missing root tag",
                                    "Unterminated tag",
                                    "Mismatched end tag",
                                    "Unterminated comment",
                                    "Unterminated attribute",
                                    "Missing attribute name",
                                    "Missing attribute value",
                                    "Internal memory error",
                                    "Invalid tag syntax",
                                    "Unknown error",  // 13: an unterminated CDATA section has none of its own
                                    "Cannot read file",
                                    "Unknown error"};
    XmlDocument d;
    for (int32_t code = 0; code < 16; ++code) {
        d.parseErrorCode = code;
        EXPECT_STREQ(d.ParseError(), expected[code]) << code;
    }
    d.parseErrorCode = -1;
    EXPECT_STREQ(d.ParseError(), "Unknown error");
}

struct FormatCase {
    const char* text;
    uint16_t flags;
};

const FormatCase FormatCases[] = {
    {"<a/>", 0},
    {"\xEF\xBB\xBF<a>\r\n\t<b/>\r\n</a>", 0x17},
    {"<a>\n<b>\n</b>\n</a>", FormatLineBreaks},
    {"<a><b></b>\n\t</a>", 0},  // only after the third tag
    {"<a>\n  <b/>\n</a>", FormatLineBreaks | FormatSpaceIndent},
    {"<a>\n\t<b/></a>", FormatLineBreaks | FormatTabIndent},
    {"<a>\r\n <b/>", FormatLineBreaks | FormatCrLf | FormatSpaceIndent},
    {"<a>\n\t\n <b/>", FormatLineBreaks | FormatTabIndent | FormatSpaceIndent},
    {"<a>\n\r\n<b/>", FormatLineBreaks | FormatCrLf},
    {"<a>\r<b/>", 0},
    {"<?xml version='1.0'?>\n<!-- c -->\n\t<![CDATA[x]]><a><b><c>\n\t</c></b></a>", FormatLineBreaks | FormatTabIndent},
    {"<\n\t<a/>", FormatTabIndent},  // the byte after '<' only counts a tag
    {"\xEF\xBB<a/>", 0},
    {"\n", FormatLineBreaks},
};

TEST(ParserTest, SniffFormatFindsTheLayout) {
    for (const FormatCase& c : FormatCases) {
        XmlDocument d;
        d.formatFlags = 0xFFFF;
        d.SniffFormat(c.text);
        EXPECT_EQ(d.formatFlags, c.flags) << c.text;
    }
}

// The layout rule read byte by byte, as written: the fast reading, which skips the bytes that
// change nothing, must give the same bits.
uint16_t SniffPlainly(const std::string& text) {
    uint16_t flags = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? uint16_t(FormatBom) : uint16_t(0);
    unsigned char previous = 0;
    int tags = 0;
    for (unsigned char b : text) {
        if (b == 0) break;
        if (previous == '<') {
            if (b != '?' && b != '!' && ++tags == 3) break;
        } else if (b == '\n') {
            flags |= FormatLineBreaks;
            if (previous == '\r') flags |= FormatCrLf;
        } else if (previous == '\n') {
            if (b == '\t') flags |= FormatTabIndent;
            else if (b == ' ') flags |= FormatSpaceIndent;
        }
        previous = b;
    }
    return flags;
}

TEST(ParserTest, SniffFormatReadsAsTheByteWiseRule) {
    const char* const pieces[] = {"<", "\n", "\r", "\t", " ", "?", "!", "a", "<?x?>", "<!-- c -->", "\r\n\t",
                                  "\n ", "<<", "<\n", "\xEF\xBB\xBF", "0123456789abcdefghijklmnopqrstuvwxyz"};
    std::mt19937 random(11);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int k = int(random() % 40); k > 0; --k) text += pieces[random() % 16];
        uint16_t expected = SniffPlainly(text);
        XmlDocument d;
        d.SniffFormat(text.c_str());
        EXPECT_EQ(d.formatFlags, expected) << text;
        // The same bits from a parse, whose copy of the text is read with vectors.
        std::vector<char> exact(text.begin(), text.end());
        d.formatFlags = 0xFFFF;
        d.Parse(exact.data(), exact.size());
        EXPECT_EQ(d.formatFlags, expected) << text;
    }
}

TEST(ParserTest, ParseRecordsTheLayoutEvenWhenItFails) {
    XmlDocument d;
    ASSERT_TRUE(d.Parse("\xEF\xBB\xBF<a>\r\n\t<b/>\r\n</a>"));
    EXPECT_EQ(d.formatFlags, 0x17);
    EXPECT_FALSE(d.Parse("<a>\n  <b>"));
    EXPECT_EQ(d.formatFlags, FormatLineBreaks | FormatSpaceIndent);
}

struct ScanTextCase {
    const char* text;
    char terminator;
    char result;
    const char* data;   // what the run holds afterwards, up to its NUL
    uint32_t position;  // where the position stands afterwards
};

const ScanTextCase ScanTextCases[] = {
    {"abc<d", '<', '<', "abc", 4},
    {"abc", '<', '\0', "abc", 3},
    {"", '<', '\0', "", 0},
    {"a&lt;b&amp;c<", '<', '<', "a<b&c", 13},
    {"&quot;&apos;&gt;'x", '\'', '\'', "\"'>", 17},
    {"&amp;&foo;&lt'", '\'', '\'', "&&foo;&lt", 14},
    {"x>y", '>', '>', "x", 2},
    {"a&b", '&', '&', "a", 2},  // the terminator wins over an entity start
};

TEST(ParserTest, ScanTextDecodesInPlace) {
    for (const ScanTextCase& c : ScanTextCases) {
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        char* position = buffer.data();
        EXPECT_EQ(XmlDocument::ScanText(position, c.terminator), c.result) << c.text;
        EXPECT_EQ(uint32_t(position - buffer.data()), c.position) << c.text;
        if (c.result) {
            EXPECT_STREQ(buffer.data(), c.data) << c.text;
        } else {
            EXPECT_EQ(std::string(buffer.data(), std::strlen(c.data)), c.data) << c.text;
        }
    }
}

// Each entity and its near misses, decoded the same with the text's end far away (where whole
// entities are compared at once) and right after them (where the table is read byte by byte).
TEST(ParserTest, EntitiesDecodeTheSameNearAndFarFromTheEnd) {
    const struct {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
        {"&amp", "&amp"}, {"&ampx;", "&ampx;"}, {"&am;", "&am;"}, {"&apos", "&apos"}, {"&apo;", "&apo;"},
        {"&apos:", "&apos:"}, {"&l;", "&l;"}, {"&lt", "&lt"}, {"&gt:", "&gt:"}, {"&quo;", "&quo;"},
        {"&quot", "&quot"}, {"&QUOT;", "&QUOT;"}, {"&#60;", "&#60;"}, {"&", "&"}, {"&&lt;", "&<"},
        {"&amp;amp;", "&amp;"}, {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
    };
    for (const auto& c : cases) {
        for (const std::string tail : {"", "0123456789abcdef"}) {
            std::vector<char> buffer;
            std::string text = std::string("x") + c.raw + tail;
            buffer.assign(text.begin(), text.end());
            buffer.push_back('\0');
            char* position = buffer.data();
            EXPECT_EQ(XmlDocument::ScanText(position, '<'), '\0') << c.raw;
            EXPECT_EQ(std::string(buffer.data(), 1 + std::strlen(c.decoded) + tail.size()),
                      std::string("x") + c.decoded + tail)
                << c.raw << " with " << tail.size() << " bytes after it";
        }
    }
}

// Texts and values where entities shift the bytes after them by every amount, short and long
// stretches between them: decoded as a plain reading of the entity table says.
TEST(ParserTest, RunsBehindEntitiesMoveDownIntact) {
    const char* const pieces[] = {"&amp;", "&lt;", "&quot;", "x", "abcdefghijklmnop", "&bogus;", "&", " ", "0123456789"};
    const char* const decodedPieces[] = {"&", "<", "\"", "x", "abcdefghijklmnop", "&bogus;", "&", " ", "0123456789"};
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        std::string raw, decoded;
        for (int k = int(random() % 60); k > 0; --k) {
            int i = int(random() % 9);
            raw += pieces[i];
            decoded += decodedPieces[i];
        }
        std::string text = "<a v=\"" + raw + "\">" + raw + "</a>";
        XmlDocument d;
        ASSERT_TRUE(d.Parse(text.c_str())) << raw;
        EXPECT_EQ(std::string(d.root->attributes->value), decoded) << raw;
        EXPECT_EQ(std::string(d.root->text ? d.root->text : ""), decoded) << raw;
    }
}

// Text runs of every length up to past three 32-byte reads, behind entities that shift them by
// every amount up to past 32 and by none, ended by the next tag, by another entity or by the
// end of the text, near the text's end and far from it: decoded as the entity table says.
TEST(ParserTest, TextRunsOfEveryLengthBehindEveryShift) {
    for (size_t shift = 0; shift <= 40; ++shift) {
        if (shift == 1 || shift == 2) continue;  // no entity saves fewer than three bytes
        // Entities that save `shift` bytes: "&quot;" saves five, "&amp;" four, "&lt;" three.
        std::string entities, decodedEntities;
        size_t left = shift;
        while (left > 0) {
            size_t saves = left % 5 == 0 || left >= 8 ? 5 : left == 4 || left == 7 ? 4 : 3;
            entities += saves == 5 ? "&quot;" : saves == 4 ? "&amp;" : "&lt;";
            decodedEntities += saves == 5 ? "\"" : saves == 4 ? "&" : "<";
            left -= saves;
        }
        for (size_t length = 0; length <= 100; ++length) {
            std::string stretch;
            for (size_t i = 0; i < length; ++i) stretch += char('a' + i % 26);
            const std::string run = "<a>" + entities + stretch;
            for (const std::string& tail : {std::string(), std::string(64, ' ')}) {
                for (bool entityAfter : {false, true}) {
                    std::string text = run + (entityAfter ? "&gt;z" : "") + "</a>" + tail;
                    XmlDocument d;
                    ASSERT_TRUE(d.Parse(text.c_str())) << text;
                    std::string decoded = decodedEntities + stretch + (entityAfter ? ">z" : "");
                    EXPECT_EQ(std::string(d.root->text ? d.root->text : ""), decoded) << text;
                }
            }
            XmlDocument cut;
            ASSERT_FALSE(cut.Parse(run.c_str())) << run;
            EXPECT_EQ(cut.parseErrorCode, ParseIncomplete) << run;
            EXPECT_EQ(cut.count, run.size()) << run;
        }
    }
}

struct ScanNameCase {
    const char* text;
    char result;
    const char* name;
    uint32_t position;
};

const ScanNameCase ScanNameCases[] = {
    {"name>", '>', "name", 4},
    {"name  = x", '=', "name", 6},
    {"a/>", '/', "a", 1},
    {"a", '\0', "a", 1},
    {"=x", '=', "", 0},
    {"ab\xC3\xA9", '\xC3', "ab", 2},
    {"ab \xC3\xA9", '\xC3', "ab", 3},
    {"x:y-z.1_ q", 'q', "x:y-z.1_", 9},
};

TEST(ParserTest, ScanNameCutsTheName) {
    for (const ScanNameCase& c : ScanNameCases) {
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        char* position = buffer.data();
        EXPECT_EQ(XmlDocument::ScanName(position), c.result) << c.text;
        EXPECT_STREQ(buffer.data(), c.name) << c.text;
        EXPECT_EQ(uint32_t(position - buffer.data()), c.position) << c.text;
    }
}

// ---- The counted buffer and the file ----

// A file of the given bytes in the test's temporary folder, removed again at the end. The name
// is random: the suite runs in two processes at once.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& bytes) {
        std::random_device random;
        path_ = testing::TempDir() + "klxqv-parser-" + std::to_string(random()) + std::to_string(random()) + ".xml";
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(file, nullptr) << path_;
        if (file) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
            std::fclose(file);
        }
    }
    ~TemporaryFile() { std::remove(path_.c_str()); }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

// What a parse left in the document, for comparing the entry points.
struct Outcome {
    bool ok;
    std::string tree;
    int32_t code;
    uint32_t count;
    uint16_t flags;
    bool operator==(const Outcome& o) const {
        return ok == o.ok && tree == o.tree && code == o.code && count == o.count && flags == o.flags;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << (o.ok ? "ok " + o.tree : "error " + std::to_string(o.code) + " at " + std::to_string(o.count))
               << " flags " << o.flags;
}

Outcome OutcomeOf(XmlDocument& d, bool ok) {
    return Outcome{ok, ok ? Dump(d.root) : std::string(), ok ? 0 : d.parseErrorCode, ok ? 0 : d.count, d.formatFlags};
}

// Parse(text, length) on a buffer of exactly the text's bytes, with no terminator after them
// (under the address sanitizer a read past the last byte is reported).
Outcome ParseCounted(const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    XmlDocument d;
    d.formatFlags = 0xFFFF;
    return OutcomeOf(d, d.Parse(exact.get(), text.size()));
}

Outcome ParseNulTerminated(const std::string& text) {
    XmlDocument d;
    d.formatFlags = 0xFFFF;
    return OutcomeOf(d, d.Parse(text.c_str()));
}

Outcome ParseThroughFile(const std::string& text) {
    TemporaryFile file(text);
    XmlDocument d;
    d.formatFlags = 0xFFFF;
    return OutcomeOf(d, d.ParseFile(file.Path()));
}

// Every tree and every error of the tables, through the three entry points: the same tree, code,
// offset and layout bits. ParseWithoutLayout gives the same result and leaves the bits alone.
TEST(ParserTest, CountedBufferAndFileParseAsTheText) {
    std::vector<std::string> texts;
    for (const TreeCase& c : TreeCases) texts.push_back(c.text);
    for (const ErrorCase& c : ErrorCases) texts.push_back(c.text);
    for (const FormatCase& c : FormatCases) texts.push_back(c.text);
    for (const std::string& text : texts) {
        const Outcome expected = ParseNulTerminated(text);
        EXPECT_EQ(ParseCounted(text), expected) << text;
        EXPECT_EQ(ParseThroughFile(text), expected) << text;
        XmlDocument d;
        d.formatFlags = 0x1234;
        std::vector<char> exact(text.begin(), text.end());
        Outcome checked = OutcomeOf(d, d.ParseWithoutLayout(exact.data(), exact.size()));
        EXPECT_EQ(checked.flags, 0x1234) << text;
        checked.flags = expected.flags;
        EXPECT_EQ(checked, expected) << text;
    }
}

// A NUL among the counted bytes (or in a file) ends the text there: the result is that of the
// bytes before it. So a NUL inside the root fails as the text ending there would, and the bytes
// after a complete root are never read, NUL or not.
struct NulCase {
    std::string text;
    bool ok;
    int32_t code;
    uint32_t offset;
};

const NulCase NulCases[] = {
    {std::string("<a/>\0<b/>", 9), true, 0, 0},
    {std::string("<a/>\0", 5), true, 0, 0},
    {std::string("\0<a/>", 5), false, ParseIncomplete, 0},
    {std::string("<a>x\0</a>", 9), false, ParseIncomplete, 4},
    {std::string("<a x='1\0'/>", 11), false, ParseUnterminatedAttribute, 7},
    {std::string("<a\0/>", 5), false, ParseUnterminatedTag, 2},
    {std::string("<a><!-- \0 --></a>", 17), false, ParseUnterminatedComment, 4},
    {std::string("<a>&am\0p;</a>", 13), false, ParseIncomplete, 6},
};

TEST(ParserTest, ANulInACountedBufferEndsTheText) {
    for (const NulCase& c : NulCases) {
        const std::string before = c.text.substr(0, c.text.find('\0'));
        const Outcome expected = ParseNulTerminated(before);
        EXPECT_EQ(expected.ok, c.ok) << before;
        EXPECT_EQ(expected.code, c.code) << before;
        EXPECT_EQ(expected.count, c.offset) << before;
        EXPECT_EQ(ParseCounted(c.text), expected) << before;
        EXPECT_EQ(ParseThroughFile(c.text), expected) << before;
    }
}

// Texts longer than the slices in which a counted text is copied and a file read, with a NUL
// before, on and after a slice boundary, and none.
TEST(ParserTest, LongTextsParseTheSameThroughEveryEntryPoint) {
    std::string body = "<r>";
    while (body.size() < 200000) body += "<e a='1' b=\"&amp;2\">text &lt; more</e>\n\t";
    const std::string whole = body + "</r>";
    const Outcome expected = ParseNulTerminated(whole);
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(ParseCounted(whole), expected);
    EXPECT_EQ(ParseThroughFile(whole), expected);
    for (size_t at : {size_t(65535), size_t(65536), size_t(65537), size_t(131072), whole.size() - 1}) {
        std::string cut = whole;
        cut[at] = '\0';
        const Outcome truncated = ParseNulTerminated(whole.substr(0, at));
        EXPECT_FALSE(truncated.ok) << at;
        EXPECT_EQ(ParseCounted(cut), truncated) << at;
        EXPECT_EQ(ParseThroughFile(cut), truncated) << at;
    }
}

// Counted texts of lengths around the blocks in which the copy looks for a NUL as it copies, with
// a NUL at every place and with none: the result is that of the bytes before the NUL.
TEST(ParserTest, ANulAtEveryPlaceAroundTheCopiedBlocksEndsTheText) {
    for (size_t length : {size_t(127), size_t(128), size_t(129), size_t(255), size_t(256), size_t(257), size_t(383),
                          size_t(384), size_t(385), size_t(1000)}) {
        const std::string whole = "<r>" + std::string(length - 7, 't') + "</r>";
        ASSERT_EQ(whole.size(), length);
        const Outcome expected = ParseNulTerminated(whole);
        ASSERT_TRUE(expected.ok);
        EXPECT_EQ(ParseCounted(whole), expected) << length;
        for (size_t at = 0; at < length; ++at) {
            std::string cut = whole;
            cut[at] = '\0';
            EXPECT_EQ(ParseCounted(cut), ParseNulTerminated(whole.substr(0, at))) << length << " " << at;
        }
    }
}

// A file that cannot be read is its own failure, not a parse code: the document is cleared,
// the offset is 0 and the message says so.
TEST(ParserTest, AFileThatCannotBeReadIsReportedAsSuch) {
    const std::string missing = testing::TempDir() + "klxqv-no-such-file.xml";
    const char* const paths[] = {missing.c_str(), "", nullptr};
    for (const char* path : paths) {
        XmlDocument d;
        ASSERT_TRUE(d.Parse("<a/>"));
        d.formatFlags = 0x0F;
        d.count = 99;
        EXPECT_FALSE(d.ParseFile(path)) << (path ? path : "null");
        EXPECT_EQ(d.parseErrorCode, ParseFileNotRead);
        EXPECT_STREQ(d.ParseError(), "Cannot read file");
        EXPECT_EQ(d.count, 0u);
        EXPECT_EQ(d.root, nullptr);
        EXPECT_EQ(d.stringPool, nullptr);
        EXPECT_EQ(d.formatFlags, 0x0F);  // the text was never examined
    }
    // A folder opens on some systems, but holds no text to read.
    XmlDocument d;
    std::string folder = testing::TempDir();
    EXPECT_FALSE(d.ParseFile(folder.c_str()));
    EXPECT_EQ(d.parseErrorCode, ParseFileNotRead);
}

// The text copy is the first string allocation, read straight from the file into it.
TEST(ParserTest, AFileIsReadIntoTheTextBuffer) {
    const std::string text = "<a x='&amp;'>&lt;</a>";
    TemporaryFile file(text);
    XmlDocument d;
    ASSERT_TRUE(d.ParseFile(file.Path()));
    EXPECT_EQ(d.root->name, d.stringPool->Data() + 1);
    EXPECT_EQ(d.stringPool->used, text.size() + 2);
    EXPECT_EQ(d.stringPool->next, nullptr);
    EXPECT_EQ(Dump(d.root), "a[x=&]{<}");
}

#if !defined(_WIN32)
// A file whose size is not known beforehand (a pipe) is read to its end through a growing
// block, past several slices.
TEST(ParserTest, APipeIsReadToItsEnd) {
    std::string text = "<r>";
    while (text.size() < 300000) text += "<e a='1'>t</e>";
    text += "</r>";
    const Outcome expected = ParseNulTerminated(text);
    const std::string path = testing::TempDir() + "klxqv-parser-fifo-" + std::to_string(getpid());
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    });
    XmlDocument d;
    d.formatFlags = 0xFFFF;
    Outcome read = OutcomeOf(d, d.ParseFile(path.c_str()));
    writer.join();
    unlink(path.c_str());
    EXPECT_EQ(read, expected);
}

// A device of endless zeros is read no further than its first byte: the text ends at a NUL.
TEST(ParserTest, ReadingStopsAtTheFirstNul) {
    XmlDocument d;
    EXPECT_FALSE(d.ParseFile("/dev/zero"));
    EXPECT_EQ(d.parseErrorCode, ParseIncomplete);
    EXPECT_EQ(d.count, 0u);
}
#endif

// Whitespace runs of every length up to past the bytes read one at a time, of each kind of
// whitespace, before each thing that can follow them, near the text's end and far from it: the
// element's text is the run and what follows it up to the next tag, as the plain rule says.
TEST(ParserTest, WhitespaceRunsBeforeEachFollower) {
    struct Follower {
        const char* after;  // what follows the run inside <r>
        const char* text;   // what the text holds after the run; null: the text is the run alone
        const char* children;
    };
    const Follower followers[] = {
        {"<b/></r>", nullptr, "(b)"},
        {"</r>", nullptr, ""},
        {"<!-- c --></r>", nullptr, ""},
        {"<?pi x?></r>", nullptr, ""},
        {"<![CDATA[<x>]]></r>", "<![CDATA[<x>]]>", ""},
        {"&amp;</r>", "&", ""},
        {"&bogus;</r>", "&bogus;", ""},
        {"t</r>", "t", ""},
        {"\xC3\xA9</r>", "\xC3\xA9", ""},
    };
    const char spaces[] = {' ', '\t', '\n', '\r', '\x01'};
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t kind = 0; kind <= 5; ++kind) {
            // One kind throughout, or all of them in turn.
            std::string run;
            for (size_t i = 0; i < length; ++i) run += spaces[kind < 5 ? kind : i % 5];
            for (const std::string& tail : {std::string(), std::string(64, ' ')}) {
                for (const Follower& f : followers) {
                    std::string text = "<r>" + run + f.after + tail;
                    XmlDocument d;
                    ASSERT_TRUE(d.Parse(text.c_str())) << text << ": error " << d.parseErrorCode << " at " << d.count;
                    std::string content = run + (f.text ? f.text : "");
                    std::string tree = "r" + (content.empty() ? std::string() : "{" + content + "}") + f.children;
                    EXPECT_EQ(Dump(d.root), tree) << text;
                }
                // The text ends in the run, or in a '<' after it.
                for (const char* end : {"", "<", "<!"}) {
                    std::string text = "<r>" + run + end;
                    XmlDocument d;
                    ASSERT_FALSE(d.Parse(text.c_str())) << text;
                    if (*end == '\0') {
                        EXPECT_EQ(d.parseErrorCode, ParseIncomplete) << text;
                        EXPECT_EQ(d.count, text.size()) << text;
                    } else {
                        EXPECT_EQ(d.parseErrorCode, ParseUnterminatedTag) << text;
                    }
                }
            }
        }
    }
}

// Attribute values of every length around the bytes read one at a time before the vector scan,
// in either quote, with the other quote, an entity or a bare '&' at each place, near the text's
// end and far from it: the value is its bytes with the entities decoded; a value that the text
// ends in is unterminated at the end.
TEST(ParserTest, ShortAttributeValuesOfEveryLength) {
    struct Piece {
        const char* written;
        const char* decoded;
    };
    for (char quote : {'"', '\''}) {
        const std::string other(1, quote == '"' ? '\'' : '"');
        const Piece pieces[] = {{"v", "v"}, {other.c_str(), other.c_str()}, {"&amp;", "&"}, {"&bogus;", "&bogus;"},
                                {"&", "&"}, {"\xC3\xA9", "\xC3\xA9"}, {" ", " "}};
        for (size_t length = 0; length <= 12; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                for (const Piece& piece : pieces) {
                    // `length` plain bytes with the piece among them at `at` (none when at == length).
                    std::string written(at, 'v'), decoded(at, 'v');
                    if (at < length) {
                        written += piece.written + std::string(length - at - 1, 'w');
                        decoded += piece.decoded + std::string(length - at - 1, 'w');
                    }
                    const std::string tag = "<r a=" + std::string(1, quote) + written;
                    for (const std::string& tail : {std::string(), std::string(64, ' ')}) {
                        std::string text = tag + quote + " b='2'/>" + tail;
                        XmlDocument d;
                        ASSERT_TRUE(d.Parse(text.c_str())) << text << ": error " << d.parseErrorCode;
                        EXPECT_EQ(Dump(d.root), "r[a=" + decoded + " b=2]") << text;
                    }
                    XmlDocument cut;
                    ASSERT_FALSE(cut.Parse(tag.c_str())) << tag;
                    EXPECT_EQ(cut.parseErrorCode, ParseUnterminatedAttribute) << tag;
                    EXPECT_EQ(cut.count, tag.size()) << tag;
                }
            }
        }
    }
}

// Element names of every length up to past a vector round, ended by each kind of byte, near the
// text's end and far from it: the name is the longest run of name bytes, as the rule says, and
// the end tag is matched by the start tag's length.
TEST(ParserTest, ElementNamesAndEndTagsOfEveryLength) {
    const char* const stops[] = {" ", "\t", "\n", "/", ">", "=", "\xC3\xA9", "\x80"};
    for (size_t length = 0; length <= 40; ++length) {
        std::string name;
        for (size_t i = 0; i < length; ++i) name += "abcdefghij:_-.XYZ0123"[i % 21];
        for (const char* stop : stops) {
            if (length == 0 && std::string(stop) == "/") continue;  // "</" opens an end tag
            for (const std::string& tail : {std::string(), std::string(40, ' ')}) {
                std::string text = "<" + name + stop + (std::string(stop) == "/" ? ">" : ">t</" + name + ">") + tail;
                XmlDocument d;
                bool ok = d.Parse(text.c_str());
                // A stop that is not whitespace, '/' or '>' leaves the tag unreadable as written.
                bool plain = std::string(stop) == " " || std::string(stop) == "\t" || std::string(stop) == "\n" ||
                             std::string(stop) == "/" || std::string(stop) == ">";
                if (!plain) {
                    EXPECT_FALSE(ok) << text;
                    continue;
                }
                ASSERT_TRUE(ok) << text << ": error " << d.parseErrorCode << " at " << d.count;
                EXPECT_EQ(std::string(d.root->name), name) << text;
            }
        }
    }
}

// An end tag that differs from its start tag's name anywhere, or is longer or shorter, or ends
// before its '>', fails as the rules say; with whitespace before the '>' it matches.
TEST(ParserTest, EndTagsThatDifferAreMismatched) {
    for (size_t length = 1; length <= 24; ++length) {
        std::string name(length, 'n');
        for (size_t i = 0; i < length; ++i) name[i] = char('a' + i % 26);
        const std::string open = "<r><" + name + ">x";
        struct Variant {
            std::string end;
            int32_t code;
        };
        std::vector<Variant> variants = {
            {"</" + name + ">", ParseNoError},          {"</" + name + " >", ParseNoError},
            {"</" + name + "\t\n>", ParseNoError},      {"</" + name + "x>", ParseMismatchedEndTag},
            {"</" + name.substr(1) + ">", ParseMismatchedEndTag},
            {"</" + name, ParseUnterminatedTag},         {"</" + name + " x>", ParseUnterminatedTag},
        };
        if (length > 1) variants.push_back({"</" + name.substr(0, length - 1) + ">", ParseMismatchedEndTag});
        for (size_t at = 0; at < length; ++at) {
            std::string changed = name;
            changed[at] = 'Q';
            variants.push_back({"</" + changed + ">", ParseMismatchedEndTag});
        }
        for (const Variant& v : variants) {
            for (const std::string& tail : {std::string("</r>"), "</r>" + std::string(40, ' ')}) {
                std::string text = open + v.end + tail;
                XmlDocument d;
                bool ok = d.Parse(text.c_str());
                if (v.code == ParseNoError) {
                    EXPECT_TRUE(ok) << text;
                    continue;
                }
                ASSERT_FALSE(ok) << text;
                EXPECT_EQ(d.parseErrorCode, v.code) << text;
                if (v.code == ParseMismatchedEndTag) {
                    EXPECT_EQ(d.count, open.size() + v.end.size()) << text;
                }
            }
        }
    }
}

// The tree lives in the document's own copy of the text; the caller's text is untouched.
TEST(ParserTest, ParsesACopyOfTheText) {
    const std::string text = "<a x='&amp;'>&lt;</a>";
    std::string caller = text;
    XmlDocument d;
    ASSERT_TRUE(d.Parse(caller.c_str()));
    EXPECT_EQ(caller, text);
    const char* copy = d.stringPool->Data();
    EXPECT_EQ(d.root->name, copy + 1);
    EXPECT_GE(d.root->text, copy);
    EXPECT_LT(d.root->text, copy + text.size());
    // The copy and the record block are sized from the text.
    EXPECT_EQ(d.stringPool->used, text.size() + 2);
    EXPECT_EQ(d.stringPool->next, nullptr);
}

TEST(ParserTest, EachParseStartsFromAClearedDocument) {
    XmlDocument d;
    ASSERT_TRUE(d.Parse("<a><b/></a>"));
    EXPECT_FALSE(d.Parse("<a><b/>"));
    EXPECT_EQ(d.root, nullptr);
    EXPECT_EQ(d.parseErrorCode, ParseIncomplete);
    // Success leaves the code of the last failure as it was.
    ASSERT_TRUE(d.Parse("<c/>"));
    EXPECT_STREQ(d.root->name, "c");
    EXPECT_EQ(d.parseErrorCode, ParseIncomplete);
    EXPECT_EQ(d.count, 0u);
}

TEST(ParserTest, NullTextIsIncomplete) {
    XmlDocument d;
    EXPECT_FALSE(d.Parse(nullptr));
    EXPECT_EQ(d.parseErrorCode, ParseIncomplete);
    EXPECT_EQ(d.count, 0u);
}

// The pending records left over at the end go back to the free lists.
TEST(ParserTest, PendingRecordsReturnToTheFreeLists) {
    XmlDocument d;
    ASSERT_TRUE(d.Parse("<a x='1'><b/></a>"));
    ASSERT_NE(d.freeElements, nullptr);
    ASSERT_NE(d.freeAttributes, nullptr);
    EXPECT_EQ(d.freeElements->nextSibling, nullptr);
    EXPECT_EQ(d.freeAttributes->next, nullptr);
    EXPECT_NE(d.freeElements, d.root);
    EXPECT_NE(d.freeElements, d.root->firstChild);
}

// Attributes enough that the records outgrow the text on 32-bit targets too.
std::string WideDocument(int elements) {
    std::string text = "<?xml version=\"1.0\"?>\n<root>\n";
    for (int i = 0; i < elements; ++i)
        text += "\t<item id='" + std::to_string(i) + "' kind=\"k&amp;k\" a='1' b='2' c='3' d='4'>text &lt;" +
                std::to_string(i) + "&gt;</item>\n";
    return text + "</root>";
}

// Tags of many plain attributes, each of them read from the bit masks.
std::string PlainDocument(int elements) {
    std::string text = "<root>\n";
    for (int i = 0; i < elements; ++i)
        text += "\t<item\n\t\tid='" + std::to_string(i) + "'\n\t\tname=\"n" + std::to_string(i) +
                "\"\n\t\ta='1' b='2' c='3' d='4' e='5' f='6'/>\n";
    return text + "</root>";
}

// Every refused block gives code 11 and no root, or (when only the record block of the
// text was refused) a complete tree from blocks of the ordinary growth rule; nothing leaks.
TEST(ParserTest, RefusedMemory) {
  for (const std::string& text : {WideDocument(200), PlainDocument(200)}) {
    XmlDocument reference;
    ASSERT_TRUE(reference.Parse(text.c_str()));
    const std::string expected = Dump(reference.root);
    for (bool andAllAfter : {false, true}) {
        uint32_t failures = 0;
        uint32_t runs = ReplayAllocationFailures(
            [&] {
                XmlDocument d;
                d.count = 12345;
                bool ok = d.Parse(text.c_str());
                if (ok) {
                    EXPECT_EQ(Dump(d.root), expected);
                } else {
                    ++failures;
                    EXPECT_EQ(d.parseErrorCode, ParseMemoryError);
                    EXPECT_EQ(d.root, nullptr);
                    EXPECT_STREQ(d.ParseError(), "Internal memory error");
                    if (d.stringPool == nullptr) {
                        EXPECT_EQ(d.count, 12345u);  // the text buffer itself was refused
                    } else if (d.count > 0) {
                        // Records are taken after a value's closing quote or a tag's '>'.
                        char before = text[d.count - 1];
                        EXPECT_TRUE(before == '\'' || before == '"' || before == '>') << d.count;
                    }
                }
            },
            andAllAfter);
        EXPECT_GE(runs, 3u);
        EXPECT_GE(failures, runs - 1);
    }
  }
}

// The counted buffer and the file meet refused blocks as Parse does: code 11 and no root, or a
// complete tree; nothing leaks. A file's own reading takes no block.
TEST(ParserTest, RefusedMemoryThroughTheCountedBufferAndTheFile) {
    const std::string text = PlainDocument(100);
    TemporaryFile file(text);
    XmlDocument reference;
    ASSERT_TRUE(reference.Parse(text.c_str()));
    const std::string expected = Dump(reference.root);
    for (int entry = 0; entry < 2; ++entry) {
        uint32_t runs = ReplayAllocationFailures([&] {
            XmlDocument d;
            bool ok = entry == 0 ? d.Parse(text.data(), text.size()) : d.ParseFile(file.Path());
            if (ok) {
                EXPECT_EQ(Dump(d.root), expected);
            } else {
                EXPECT_EQ(d.parseErrorCode, ParseMemoryError) << "entry " << entry;
                EXPECT_EQ(d.root, nullptr);
            }
        });
        EXPECT_GE(runs, 3u);
    }
}

TEST(ParserTest, RefusedTextBufferKeepsTheOffset) {
    XmlDocument d;
    d.count = 77;
    Platform::RefuseBlockAllocation(1, false);
    EXPECT_FALSE(d.Parse("<a/>"));
    Platform::AllowBlockAllocations();
    EXPECT_EQ(d.parseErrorCode, ParseMemoryError);
    EXPECT_EQ(d.count, 77u);
    EXPECT_EQ(d.root, nullptr);
    EXPECT_EQ(d.stringPool, nullptr);
}

// Every prefix of a valid document, held in a buffer of exactly its size: under the address
// sanitizer a read past the terminating NUL (of the caller's text or of the document's copy)
// is reported. Every prefix either parses or fails with an offset inside it.
TEST(ParserTest, EveryPrefixStaysInBounds) {
    const char* const documents[] = {
        "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n<!-- lead -->\r\n<root a='1' b=\"&lt;2&gt;\">\r\n"
        "\t<item x = 'it&apos;s' y='&quot;'>text &amp; more<![CDATA[<raw>&amp;]]>tail</item>\r\n"
        "\t<empty/>\r\n\t<?pi data?>\r\n\t<n v='\xC3\xA9'>\xC3\xA9&#60;&bogus;</n>\r\n</root>\r\n",
        "<a><b><c><d/></c></b><e f='g'/></a>",
        "<a>&amp;&lt;&gt;&quot;&apos;&amp</a>",
        "<r><p a='1' b=\"2\" c='3' d='4'/><q x=\"1\" y='2' z=\"a long value of some length\">t</q>"
        "<s k='v' l=\"w\" m='&amp;' n = 'x' o='\xC3\xA9'/><t u='1'\n\tv='2'\n\tw='3'\n/></r>",
    };
    for (const char* document : documents) {
        size_t length = std::strlen(document);
        for (size_t cut = 0; cut <= length; ++cut) {
            std::unique_ptr<char[]> prefix(new char[cut + 1]);
            std::memcpy(prefix.get(), document, cut);
            prefix[cut] = '\0';
            XmlDocument d;
            if (d.Parse(prefix.get())) {
                ASSERT_NE(d.root, nullptr);
            } else {
                EXPECT_LE(d.count, cut);
                EXPECT_GE(d.parseErrorCode, 1);
                EXPECT_LE(d.parseErrorCode, 13);
            }
        }
        XmlDocument whole;
        EXPECT_TRUE(whole.Parse(document)) << document;
    }
}

// A start tag that follows one with several attributes is read from bit masks as far as its
// attributes allow; any other tag byte by byte. The two must give the same element, or the same
// error at the same place, for every tag: each case is parsed after a tag with one attribute and
// after a tag with three, and with texts of several lengths behind it (the masks need 64 bytes
// before the end of the text).
const char* const AttributeTagCases[] = {
    "<e a=\"1\" b=\"2\" c=\"3\"/>",
    "<e a='1' b=\"2\" c='3'>text</e>",
    "<e\n\t\tid=\"aaa\"\n\t\tstatus=\"Active\"\n\t\tscope=\"I\"\n\t\ttype=\"L\"\n\t\treference_name=\"Ghotuo\"\n\t\tname=\"Ghotuo\" />",
    "<e a='it\"s' b=\"it's\" c='3'/>",
    "<e a='1' b='x&amp;y' c='3' d='&lt;'/>",
    "<e a='1' b = '2' c\t=\n'3' d='4'/>",
    "<e a='1'b='2'c='3'/>",
    "<e a='1' \xC3\xA9 b='2' \x80\x81 c='3'/>",
    "<e a='' b=\"\" ='v' c='3'/>",
    "<e a='1' b='22222222222222222222222222222222222222222222222222222222222222222222222' c='3'/>",
    "<e nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn='1' b='2'/>",
    "<e a='1'                                                                      b='2'/>",
    "<e a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9' j='10' k='11' l='12' m='13'/>",
    "<e a='<>/=' b='a b\tc' c='3'/>",
    "<e a='1' b=2 c='3'/>",
    "<e a='1' b c='3'/>",
    "<e a='1' b='2' / >",
    "<e a='1' b='2' c='3'",
    "<e a='1' b='2",
    "<e a='1' b='2'/",
    "<e a='1' b='2' c='3'>",
    "<e a='1' b='2'><f g='h' i='j'/></e>",
    // Quotes where no value is: in a name, straight after a value, alone in the gap.
    "<e a='1' b\"c='2' d='3'/>",
    "<e a='1' b='2''3' c='4'/>",
    "<e a='1' \" b='2' c='3'/>",
    "<e a='1' b='2' c=\"x\"'y' d='4'/>",
    // The element's name ends at '=', which its cut overwrites.
    "<e='1' b='2' c='3'/>",
    // Values whose closing quote or the other quote falls on each side of the window's end.
    "<e aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa='1234567' b='2'/>",
    "<e aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa='1234567' b='2'/>",
    "<e aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa='12345\"7' b='2'/>",
    "<e aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa='1' b='2'/>",
    "<e a='1' b='2' cccccccccccccccccccccccccccccccccccccccccccccccccc='&amp;' d='4'/>",
};

// Random tags from pieces that meet the masks' edge cases: names and values of every length up
// to past a window, the gaps and quotes of both kinds, entities, stray marks, cut ends.
std::string RandomTag(std::mt19937& random) {
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const char* const gaps[] = {" ", "\n\t\t", "\t", "", "\r\n    ", "\xC3\xA9", "  \x80 "};
    const char* const valuePieces[] = {"x", "yz", " ", "&amp;", "&bogus;", "'", "\"", "<", ">", "/", "=", "\t", "\xC3\xA9"};
    const std::string names[] = {"e", "element-name.x", std::string(70, 'n'), "e\xC3\xA9", "e="};
    const std::string name = names[pick(10) < 6 ? 0 : pick(5)];
    const std::string ends[] = {"/>", ">t</" + name + ">", " />", "/ >", "", ">", "\n/>"};
    std::string tag = "<" + name;
    int attributes = pick(8);
    for (int i = 0; i < attributes; ++i) {
        tag += gaps[pick(7)];
        if (i == 0 && tag.size() == name.size() + 1) tag += ' ';
        int nameLength = pick(10) == 0 ? 60 + pick(12) : pick(12);
        for (int k = 0; k < nameLength; ++k) tag += pick(40) == 0 ? "\"'"[pick(2)] : "abcdefgh:_-."[pick(12)];
        if (pick(12) == 0) tag += ' ';
        if (pick(30) != 0) tag += '=';
        if (pick(12) == 0) tag += ' ';
        char quote = pick(3) == 0 ? '\'' : '"';
        if (pick(30) != 0) tag += quote;
        int pieces = pick(8) == 0 ? 40 + pick(30) : pick(8);
        for (int k = 0; k < pieces; ++k) tag += pick(3) == 0 ? valuePieces[pick(13)] : "v";
        if (pick(30) != 0) tag += quote;
    }
    tag += gaps[pick(4)];
    tag += ends[pick(7)];
    return tag;
}

struct ParseOutcome {
    bool ok;
    std::string tree;
    int32_t code;
    uint32_t count;
};

ParseOutcome ParseWith(const std::string& before, const std::string& tag, const std::string& after) {
    XmlDocument d;
    std::string text = before + tag + after;
    ParseOutcome outcome;
    outcome.ok = d.Parse(text.c_str());
    outcome.code = d.parseErrorCode;
    // The offset from the tag's start, so that the two lead tags compare.
    outcome.count = outcome.ok ? 0 : d.count - uint32_t(before.size());
    if (outcome.ok) {
        const XmlElement* e = d.root->firstChild->nextSibling;
        outcome.tree = e ? Dump(e) : std::string("<none>");
    }
    return outcome;
}

TEST(ParserTest, TagsReadFromMasksMatchTheByteWiseReading) {
    std::vector<std::string> tags(std::begin(AttributeTagCases), std::end(AttributeTagCases));
    std::mt19937 random(20261222);
    for (int i = 0; i < 3000; ++i) tags.push_back(RandomTag(random));
    // Element names of every length up to past a window, ended by each kind of byte, and the
    // whitespace after them (with a byte of 0x80 and above in it, which ends it), read from the
    // masks where the tag follows one with several attributes.
    for (size_t length = 1; length <= 70; ++length) {
        const std::string name(length, 'm');
        for (const char* after : {" a='1' b='2'/>", "\n\t\ta='1'\n\t\tb='2' />", "/>", ">t</" , " />", "\t>", "='1'/>",
                                  " \xC3\xA9 a='1'/>", "\xC3\xA9/>", "   " "                                                            a='1'/>",
                                  " / >", " a='1'", " a"}) {
            std::string tag = "<" + name + after;
            if (std::string(after) == ">t</") tag += name + ">";
            tags.push_back(tag);
        }
    }
    // Every length of a name before a value of each form, so that each of the value's bytes, its
    // quotes and the next name fall on every place around the window's end.
    for (size_t length = 1; length <= 70; ++length) {
        for (const char* value : {"'1'", "'12345'", "\"it's\"", "'x&amp;y'", "''", "'a\"b'"}) {
            tags.push_back("<e p='1' q='2' " + std::string(length, 'n') + "=" + value + " r='3' s=\"4\"/>");
            tags.push_back("<e " + std::string(length, 'n') + "=" + value + "\n\t\tr='3'" + std::string(length % 7, ' ') + "/>");
        }
    }
    const std::string afters[] = {"</r>", "<z/></r>", "<z>" + std::string(40, 't') + "</z></r>",
                                  "<z>" + std::string(200, 't') + "</z></r>"};
    int parsedFromMasks = 0;
    for (const std::string& tag : tags) {
        for (const std::string& after : afters) {
            ParseOutcome byteWise = ParseWith("<r><p a='1'/>", tag, after);
            ParseOutcome masked = ParseWith("<r><p a='1' b='2' c='3'/>", tag, after);
            ASSERT_EQ(masked.ok, byteWise.ok) << tag;
            if (byteWise.ok) {
                EXPECT_EQ(masked.tree, byteWise.tree) << tag;
                ++parsedFromMasks;
            } else {
                EXPECT_EQ(masked.code, byteWise.code) << tag;
                EXPECT_EQ(masked.count, byteWise.count) << tag;
            }
        }
    }
    EXPECT_GT(parsedFromMasks, 1000);
}

}  // namespace
