// Parse -> write -> parse: the same tree in every layout, the writer's text stable from the
// second write on, generated trees with every byte the escaping has to care for, and every
// prefix of the written texts parsed without reading past the terminating NUL.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

// A tree as the writer can carry it: names, attributes in order, and texts. The text of an
// element with children is not written, and an empty text comes back as none, so neither is
// part of the comparison.
std::string Shape(const XmlElement* e) {
    std::string out = std::string("<") + (e->name ? e->name : "(null)");
    for (const XmlAttribute* a = e->attributes; a; a = a->next) {
        out += std::string(" [") + a->name + "]=[" + a->value + "]";
    }
    out += ">";
    if (e->firstChild) {
        for (const XmlElement* c = e->firstChild; c; c = c->nextSibling) {
            EXPECT_EQ(c->parent, e);
            out += Shape(c);
        }
    } else if (e->text && e->text[0]) {
        out += std::string("{") + e->text + "}";
    }
    return out + "</>";
}

std::string WriteWith(XmlDocument& d, uint16_t flags) {
    d.formatFlags = flags;
    uint32_t length = 0;
    const char* text = d.WriteText(&length, 0);
    EXPECT_NE(text, nullptr);
    return text ? std::string(text, length) : std::string();
}

const uint16_t Layouts[] = {
    0,
    FormatLineBreaks,
    FormatLineBreaks | FormatTabIndent,
    FormatLineBreaks | FormatCrLf | FormatSpaceIndent,
    FormatBom | FormatLineBreaks | FormatCrLf | FormatTabIndent,
    FormatNoDeclaration,
    FormatNoDeclaration | FormatBom | FormatTabIndent,
};

const char* const Documents[] = {
    "<a/>",
    "<a></a>",
    "<a> </a>",
    "<a x='1' y=\"2\">t</a>",
    "<a x='it\"s' y=\"it's\" z='&lt;&amp;&gt;&quot;&apos;' w='<>'/>",
    "<a>&lt;b&gt; &amp; &apos; &quot;</a>",
    "<a>&lt;&x; &amp;amp; &#60;</a>",
    "<a>x<![CDATA[<y>&amp;\"']]>z</a>",
    "<a>&amp;<![CDATA[<y>]]>z<![CDATA[]]></a>",
    "<a>&lt;![CDATA[not a section]]&gt;</a>",
    "<a>&lt;![CDATA[unclosed</a>",
    "<a v='&lt;![CDATA[&quot;]]&gt;' w='&lt;![CDATA[&amp;amp;]]&gt;'/>",
    "<a>x<!--c-->y</a>",
    "<a><b>1</b>tail<c/><d k='v'>2<e/></d></a>",
    "<?xml version='1.0'?><!-- c --><a/><b/>",
    "\xEF\xBB\xBF<a>\r\n\t<b/>\r\n</a>",
    "<a>\n  <b>\n    <c>deep</c>\n  </b>\n</a>",
    "<a:b c:d='1' ='e'>\xC3\xA9t\xC3\xA9 \x80\xFF</a:b>",
    "<n&m k\"='v'><x'y>\r\n\t</x'y></n&m>",
    "<!DOCTYPE/>",
    "< />",
    "<r>< /><\t/>< x='1'/><>t</></r>",
    "<a>\x01\x02\x1F</a>",
};

TEST(RoundTripTest, SameTreeInEveryLayout) {
    for (const char* source : Documents) {
        XmlDocument original;
        ASSERT_TRUE(original.Parse(source)) << source;
        const std::string shape = Shape(original.root);
        for (uint16_t flags : Layouts) {
            const std::string first = WriteWith(original, flags);
            XmlDocument reread;
            ASSERT_TRUE(reread.Parse(first.c_str())) << source << " as\n" << first << "\nerror " << reread.parseErrorCode
                                                     << " at " << reread.count;
            EXPECT_EQ(Shape(reread.root), shape) << source << " as\n" << first;
            // From the second write on the text no longer changes.
            EXPECT_EQ(WriteWith(reread, flags), first) << source;
        }
    }
}

// Compact moves every string into a fresh pool; the tree writes exactly as before.
TEST(RoundTripTest, CompactKeepsTheText) {
    for (const char* source : Documents) {
        XmlDocument d;
        ASSERT_TRUE(d.Parse(source));
        const std::string before = WriteWith(d, FormatLineBreaks | FormatTabIndent);
        ASSERT_TRUE(d.Compact());
        EXPECT_EQ(WriteWith(d, FormatLineBreaks | FormatTabIndent), before) << source;
    }
}

// ---- Generated trees ----

// Pieces texts and values are made of: plain bytes, the five markup bytes, entities that are
// and are not in the table, CDATA delimiters alone and together, whitespace, bytes above 0x7F.
const char* const TextPieces[] = {
    "a", "Zz9", " ", "\t", "\r\n", "<", ">", "&", "\"", "'", "&amp;", "&lt;", "&x;", "&#65;",
    "<![CDATA[", "]]>", "<![CDATA[<&>\"']]>", "<![CDATA[]]>", "]]", "<!--", "-->", "<?", "?>",
    "\xC3\xA9", "\x80", "\xFF", "0123456789abcdef0123456789abcdef",
};

// Names: a letter first (a '?', '!' or '/' there would start other markup), then any name byte.
const char NameFirst[] = "abcXYZ_:";
const char NameRest[] = "abcXYZ_:.-09&<\"'[]!?;";

class TreeGenerator {
public:
    explicit TreeGenerator(uint32_t seed) : random_(seed) {}

    void Build(XmlDocument& d, int maxDepth, int maxChildren) {
        d.NewDocument(Name().c_str());
        Fill(d, d.root, 0, maxDepth, maxChildren);
    }

private:
    int Below(int n) { return int(random_() % uint32_t(n)); }

    std::string Name() {
        std::string name(1, NameFirst[Below(int(sizeof NameFirst - 1))]);
        for (int i = Below(6); i > 0; --i) name += NameRest[Below(int(sizeof NameRest - 1))];
        return name;
    }

    std::string Text() {
        std::string text;
        for (int i = Below(8); i > 0; --i) text += TextPieces[Below(int(sizeof TextPieces / sizeof TextPieces[0]))];
        return text;
    }

    void Fill(XmlDocument& d, XmlElement* e, int depth, int maxDepth, int maxChildren) {
        XmlAttribute** link = &e->attributes;
        for (int i = Below(4); i > 0; --i) {
            XmlAttribute* a = d.AllocAttribute();
            a->name = d.CopyString(Name().c_str());
            a->value = d.CopyString(Text().c_str());
            *link = a;
            link = &a->next;
        }
        int children = depth < maxDepth ? Below(maxChildren + 1) : 0;
        if (children == 0) {
            if (Below(4) != 0) e->text = d.CopyString(Text().c_str());
            return;
        }
        XmlElement** childLink = &e->firstChild;
        for (int i = 0; i < children; ++i) {
            XmlElement* c = d.AllocElement();
            c->name = d.CopyString(Name().c_str());
            c->parent = e;
            *childLink = c;
            childLink = &c->nextSibling;
            Fill(d, c, depth + 1, maxDepth, maxChildren);
        }
    }

    std::mt19937 random_;
};

// Trees built by hand with every awkward byte in texts, values and names are written, read
// back and compared; this is where the escaping of the writer meets the decoding of the parser.
TEST(RoundTripTest, GeneratedTrees) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        XmlDocument built;
        TreeGenerator(seed).Build(built, 6, 4);
        const std::string shape = Shape(built.root);
        const uint16_t flags = Layouts[seed % (sizeof Layouts / sizeof Layouts[0])];
        const std::string text = WriteWith(built, flags);
        XmlDocument reread;
        ASSERT_TRUE(reread.Parse(text.c_str())) << "seed " << seed << ":\n" << text << "\nerror " << reread.parseErrorCode
                                                << " at " << reread.count;
        ASSERT_EQ(Shape(reread.root), shape) << "seed " << seed << ":\n" << text;
    }
}

// ---- Reading bounds ----

// Parses every prefix of `text`, each in a heap buffer of exactly its size plus the NUL, so
// that the address sanitizer reports any read past it. A prefix either parses or fails with
// an offset inside it.
void ParseEveryPrefix(const std::string& text) {
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        std::unique_ptr<char[]> prefix(new char[cut + 1]);
        std::memcpy(prefix.get(), text.data(), cut);
        prefix[cut] = '\0';
        XmlDocument d;
        if (d.Parse(prefix.get())) {
            ASSERT_NE(d.root, nullptr);
        } else {
            ASSERT_EQ(d.root, nullptr);
            ASSERT_LE(d.count, cut) << "cut at " << cut << " of\n" << text;
            ASSERT_GE(d.parseErrorCode, 1);
            ASSERT_LE(d.parseErrorCode, 13);
        }
    }
}

TEST(RoundTripTest, EveryPrefixOfWrittenTextsStaysInBounds) {
    for (const char* source : Documents) {
        ParseEveryPrefix(source);
        XmlDocument d;
        ASSERT_TRUE(d.Parse(source));
        ParseEveryPrefix(WriteWith(d, FormatBom | FormatLineBreaks | FormatCrLf | FormatTabIndent));
    }
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        XmlDocument built;
        TreeGenerator(seed * 7919).Build(built, 4, 3);
        ParseEveryPrefix(WriteWith(built, Layouts[seed % (sizeof Layouts / sizeof Layouts[0])]));
    }
}

}  // namespace
