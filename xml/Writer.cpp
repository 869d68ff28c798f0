// The two-pass writer: the tree walk runs once to measure and once to copy into a block of
// exactly the measured size. Both passes hand every piece to the document's sink; for the two
// built-in sinks the walk is instantiated with the sink's work inlined, so the pieces reach
// the count or the block without an indirect call each. Any other sink is called as it is.
#include <cstring>

#include "platform/Platform.h"
#include "xml/XmlDocument.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char Declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const uint32_t DeclarationLength = sizeof Declaration - 1;
const char ByteOrderMark[] = "\xEF\xBB\xBF";

// CR LF followed by 64 tabs, and CR LF followed by 64 spaces: a line break at level L is a
// slice of one of them.
enum : uint32_t { IndentRunLevels = 64, IndentRunLength = 2 + IndentRunLevels };

struct IndentRuns {
    char tabs[IndentRunLength];
    char spaces[IndentRunLength];
};

constexpr IndentRuns MakeIndentRuns() {
    IndentRuns runs{};
    runs.tabs[0] = runs.spaces[0] = '\r';
    runs.tabs[1] = runs.spaces[1] = '\n';
    for (uint32_t i = 2; i < IndentRunLength; ++i) {
        runs.tabs[i] = '\t';
        runs.spaces[i] = ' ';
    }
    return runs;
}

const IndentRuns Indent = MakeIndentRuns();

// The bytes WriteEscaped replaces, with the NUL that ends every string.
struct EscapeTable {
    bool stop[256];
};

constexpr EscapeTable MakeEscapeTable() {
    EscapeTable table{};
    table.stop[0] = true;
    table.stop[uint8_t('&')] = table.stop[uint8_t('<')] = table.stop[uint8_t('>')] = true;
    table.stop[uint8_t('"')] = table.stop[uint8_t('\'')] = true;
    return table;
}

const EscapeTable Escape = MakeEscapeTable();

// ---- Where the pieces go ----

// The measuring pass: only the byte count (64-bit, so that an oversized text is noticed).
struct MeasureOutput {
    uint64_t total;
    void Put(const char*, size_t n) { total += n; }
    void Put(char) { total += 1; }
};

// The copying pass: straight into the output block.
struct CopyOutput {
    char* position;
    void Put(const char* bytes, size_t n) {
        std::memcpy(position, bytes, n);
        position += n;
    }
    void Put(char c) { *position++ = c; }
};

// Any other sink the caller installed.
struct SinkOutput {
    XmlDocument* document;
    void Put(const char* bytes, size_t n) { document->sink(document, bytes, uint32_t(n)); }
    void Put(char c) { document->sink(document, &c, 1); }
};

template <class Output>
inline void PutString(Output& output, const char* s) {
    if (s) output.Put(s, std::strlen(s));
}

// The next byte at or after p that WriteEscaped must look at (one of & < > " ' or the NUL).
// Short strings are scanned a byte at a time; past 16 bytes the string's end is measured once
// (kept in `end` for the following calls) and the rest is scanned a vector at a time.
inline const char* FindEscapeStop(const char* p, const char*& end) {
    if (!end) {
        for (int i = 0; i < 16; ++i) {
            if (Escape.stop[uint8_t(p[i])]) return p + i;
        }
        p += 16;
        end = p + std::strlen(p);
    }
#if defined(__SSE2__)
    // '&' and '\'' differ only in bit 0, '<' and '>' only in bit 1.
    const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
    const __m128i apostrophe = _mm_set1_epi8('\''), greater = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, one), apostrophe),
                                   _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, two), greater), _mm_cmpeq_epi8(v, quote)));
        int mask = _mm_movemask_epi8(hit);
        if (mask) return p + __builtin_ctz(uint32_t(mask));
        p += 16;
    }
#endif
    while (!Escape.stop[uint8_t(*p)]) ++p;
    return p;
}

inline bool StartsWith(const char* p, const char* prefix) {
    while (*prefix && *p == *prefix) {
        ++p;
        ++prefix;
    }
    return *prefix == '\0';
}

template <class Output>
void WriteEscapedTo(Output& output, const char* s) {
    if (!s) return;
    const char* run = s;  // the start of the bytes not yet written
    const char* end = nullptr;
    const char* p = s;
    for (;;) {
        p = FindEscapeStop(p, end);
        switch (*p) {
            case '\0':
                output.Put(run, size_t(p - run));
                return;
            case '&':
                output.Put(run, size_t(p - run));
                output.Put("&amp;", 5);
                break;
            case '>':
                output.Put(run, size_t(p - run));
                output.Put("&gt;", 4);
                break;
            case '"':
                output.Put(run, size_t(p - run));
                output.Put("&quot;", 6);
                break;
            case '\'':
                output.Put(run, size_t(p - run));
                output.Put("&apos;", 6);
                break;
            default: {  // '<'
                // A CDATA section with its "]]>" passes unchanged, together with the pending run.
                if (StartsWith(p, "<![CDATA[")) {
                    const char* close = std::strstr(p + 8, "]]>");
                    if (close) {
                        p = close + 3;
                        output.Put(run, size_t(p - run));
                        run = p;
                        continue;
                    }
                }
                output.Put(run, size_t(p - run));
                output.Put("&lt;", 4);
                break;
            }
        }
        run = ++p;
    }
}

// The layout of one pass, fixed from formatFlags at its start.
struct LineBreaks {
    const char* run;       // the tab or space run
    uint32_t newline;      // 0, 1 (LF) or 2 (CR LF)
    bool indent;

    explicit LineBreaks(uint16_t flags)
        : run((flags & FormatTabIndent) ? Indent.tabs : Indent.spaces),
          newline((flags & FormatLineBreaks) ? ((flags & FormatCrLf) ? 2u : 1u) : 0u),
          indent((flags & (FormatTabIndent | FormatSpaceIndent)) != 0) {}

    // The newline, then one tab or space per level. Levels past the run's 64 are written with
    // further slices of the run.
    template <class Output>
    void Put(Output& output, uint32_t level) const {
        if (!indent) {
            if (newline) output.Put(run + 2 - newline, newline);
            return;
        }
        uint32_t first = level < IndentRunLevels ? level : uint32_t(IndentRunLevels);
        if (newline + first) output.Put(run + 2 - newline, newline + first);
        for (level -= first; level > 0;) {
            uint32_t more = level < IndentRunLevels ? level : uint32_t(IndentRunLevels);
            output.Put(run + 2, more);
            level -= more;
        }
    }
};

// The walk in document order. Parent links lead back up, so any depth is written without a
// table of ancestors; siblings of the root are never written.
template <class Output>
void WriteTreeTo(Output& output, const XmlDocument& document) {
    const XmlElement* element = document.root;
    if (!element) return;
    const LineBreaks lineBreak(document.formatFlags);
    if (document.formatFlags & FormatBom) output.Put(ByteOrderMark, 3);
    if (!(document.formatFlags & FormatNoDeclaration)) {
        output.Put(Declaration, DeclarationLength);
        lineBreak.Put(output, 0);
    }
    uint32_t level = 0;
    for (;;) {
        output.Put('<');
        PutString(output, element->name);
        for (const XmlAttribute* attribute = element->attributes; attribute; attribute = attribute->next) {
            output.Put(' ');
            PutString(output, attribute->name);
            output.Put("=\"", 2);
            WriteEscapedTo(output, attribute->value);
            output.Put('"');
        }
        if (element->firstChild) {
            // The text of an element with children is not written.
            ++level;
            element = element->firstChild;
            output.Put('>');
            lineBreak.Put(output, level);
            continue;
        }
        if (element->text) {
            output.Put('>');
            WriteEscapedTo(output, element->text);
            output.Put("</", 2);
            PutString(output, element->name);
            output.Put('>');
        } else {
            output.Put("/>", 2);
        }
        for (;;) {
            if (level == 0) return;
            if (element->nextSibling) {
                lineBreak.Put(output, level);
                element = element->nextSibling;
                break;
            }
            --level;
            element = element->parent;
            lineBreak.Put(output, level);
            output.Put("</", 2);
            PutString(output, element->name);
            output.Put('>');
        }
    }
}

}  // namespace

void XmlDocument::MeasureSink(XmlDocument* document, const char*, uint32_t n) { document->count += n; }

void XmlDocument::CopySink(XmlDocument* document, const char* bytes, uint32_t n) {
    std::memcpy(document->outputPos, bytes, n);
    document->outputPos += n;
}

void XmlDocument::Emit(const char* bytes, uint32_t n) { sink(this, bytes, n); }

void XmlDocument::EmitString(const char* s) { sink(this, s, uint32_t(std::strlen(s))); }

void XmlDocument::WriteTree() {
    if (sink == MeasureSink) {
        MeasureOutput output{count};
        WriteTreeTo(output, *this);
        count = uint32_t(output.total);
    } else if (sink == CopySink) {
        CopyOutput output{outputPos};
        WriteTreeTo(output, *this);
        outputPos = output.position;
    } else {
        SinkOutput output{this};
        WriteTreeTo(output, *this);
    }
}

void XmlDocument::WriteEscaped(const char* s) {
    if (sink == MeasureSink) {
        MeasureOutput output{count};
        WriteEscapedTo(output, s);
        count = uint32_t(output.total);
    } else if (sink == CopySink) {
        CopyOutput output{outputPos};
        WriteEscapedTo(output, s);
        outputPos = output.position;
    } else {
        SinkOutput output{this};
        WriteEscapedTo(output, s);
    }
}

char* XmlDocument::WriteText(uint32_t* length, uint32_t headroom) {
    if (outputBuffer) {
        Platform::LocalFree(outputBuffer);
        outputBuffer = nullptr;
    }
    count = 0;
    sink = MeasureSink;
    if (!root) {
        if (length) *length = 0;
        return nullptr;
    }
    MeasureOutput measure{0};
    WriteTreeTo(measure, *this);
    // The block (headroom, text, NUL) and the length must fit 32 bits; a text that does not is
    // refused like a block the system would not give, its length reported as 0xFFFFFFFF.
    if (measure.total + headroom + 1 > 0xFFFFFFFFu) {
        count = 0xFFFFFFFFu;
        if (length) *length = count;
        return nullptr;
    }
    count = uint32_t(measure.total);
    outputBuffer = static_cast<char*>(Platform::LocalAlloc(Platform::LocalFixed, size_t(count) + headroom + 1));
    if (outputBuffer) {
        sink = CopySink;
        CopyOutput copy{outputBuffer + headroom};
        WriteTreeTo(copy, *this);
        outputPos = copy.position;
        *outputPos = '\0';
    }
    if (length) *length = count;
    return outputBuffer;
}
