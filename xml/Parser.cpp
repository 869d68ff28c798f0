// The in-place parser: one copy of the text into the string pool, then a single pass that cuts
// names, values and texts out of the copy with NUL bytes and decodes entities by moving the
// following bytes down. Nesting is tracked in a fixed table of open elements, without recursion.
#include <cstring>

#include "xml/XmlDocument.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// On x86-64 the attribute masks are also built from 32-byte reads where the processor has them,
// chosen when the library is loaded.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstdlib>
#define KLXQV_WIDE_MASKS 1
#endif

#include "platform/Sanitizers.h"
#if defined(KLXQV_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace klxqv {

namespace {

// ---- Character classes ----

enum : uint8_t {
    ClassSpace = 0x01,  // 0x01..0x20
    ClassName = 0x02,   // 0x21..0x7F except '/', '=' and '>'
};

struct CharClassTable {
    uint8_t bits[256];
};

constexpr CharClassTable MakeCharClassTable() {
    CharClassTable table{};
    for (int b = 0x01; b <= 0x20; ++b) table.bits[b] |= ClassSpace;
    for (int b = 0x21; b <= 0x7F; ++b) {
        if (b != '/' && b != '=' && b != '>') table.bits[b] |= ClassName;
    }
    return table;
}

const CharClassTable CharClass = MakeCharClassTable();

inline bool IsSpace(char c) { return CharClass.bits[uint8_t(c)] & ClassSpace; }
inline bool IsNameByte(char c) { return CharClass.bits[uint8_t(c)] & ClassName; }

// ---- Entities ----

struct EntityEntry {
    const char* text;
    uint32_t length;
    char replacement;
};

// The five predefined entities, matched in this order, ';' included.
const EntityEntry EntityTable[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

// The entity that starts at p (p[0] is '&'), or null. With eight bytes before `end` (the text's
// NUL) the candidate is chosen by its second byte and compared whole; nearer the end the table
// is compared byte by byte, stopping at the first difference, so that no read passes the NUL.
// No entity is a prefix of another: the order of the table decides nothing.
inline const EntityEntry* MatchEntity(const char* p, const char* end) {
    if (end - p >= 8) {
        switch (p[1]) {
            case 'a':
                if (std::memcmp(p + 2, "mp;", 3) == 0) return &EntityTable[0];
                return std::memcmp(p + 2, "pos;", 4) == 0 ? &EntityTable[4] : nullptr;
            case 'l': return std::memcmp(p + 2, "t;", 2) == 0 ? &EntityTable[1] : nullptr;
            case 'g': return std::memcmp(p + 2, "t;", 2) == 0 ? &EntityTable[2] : nullptr;
            case 'q': return std::memcmp(p + 2, "uot;", 4) == 0 ? &EntityTable[3] : nullptr;
            default: return nullptr;
        }
    }
    for (const EntityEntry& entity : EntityTable) {
        uint32_t i = 1;
        while (i < entity.length && p[i] == entity.text[i]) ++i;
        if (i == entity.length) return &entity;
    }
    return nullptr;
}

// ---- Messages ----

const char* const ParseErrorMessages[] = {
    "",                         // 0
    "Incomplete XML document",  // 1
    "Tree is too deep",         // 2
    "Unexpected end tag",       // 3
    "Missing root tag",         // 4
    "Unterminated tag",         // 5
    "Mismatched end tag",       // 6
    "Unterminated comment",     // 7
    "Unterminated attribute",   // 8
    "Missing attribute name",   // 9
    "Missing attribute value",  // 10
    "Internal memory error",    // 11
    "Invalid tag syntax",       // 12
};

// ---- Scanning ----

// The first byte in [p, end) that is `terminator` or '&', or end. Loads never reach `end`,
// which is the text's terminating NUL: nothing past it is read.
inline char* FindTextStop(char* p, const char* end, char terminator) {
#if defined(__SSE2__)
    const __m128i wantTerminator = _mm_set1_epi8(terminator);
    const __m128i wantAmpersand = _mm_set1_epi8('&');
    // Most values and many texts are short: the first sixteen bytes alone, then 32 a round.
    if (end - p >= 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int ma = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, wantTerminator), _mm_cmpeq_epi8(a, wantAmpersand)));
        if (ma) return p + __builtin_ctz(uint32_t(ma));
        p += 16;
    }
    while (end - p >= 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        int ma = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, wantTerminator), _mm_cmpeq_epi8(a, wantAmpersand)));
        int mb = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, wantTerminator), _mm_cmpeq_epi8(b, wantAmpersand)));
        if (ma | mb) return p + __builtin_ctz(uint32_t(ma) | (uint32_t(mb) << 16));
        p += 32;
    }
    if (end - p >= 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int ma = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, wantTerminator), _mm_cmpeq_epi8(a, wantAmpersand)));
        if (ma) return p + __builtin_ctz(uint32_t(ma));
        p += 16;
    }
#else
    // A machine word at a time: a byte equal to the terminator or '&' makes a zero byte in
    // one of the two XORed words.
    const size_t ones = ~size_t(0) / 0xFF;
    const size_t highs = ones << 7;
    const size_t terminators = ones * uint8_t(terminator);
    const size_t ampersands = ones * uint8_t('&');
    while (size_t(end - p) >= sizeof(size_t)) {
        size_t word;
        std::memcpy(&word, p, sizeof word);
        size_t x = word ^ terminators;
        size_t y = word ^ ampersands;
        if (((x - ones) & ~x & highs) | ((y - ones) & ~y & highs)) break;
        p += sizeof(size_t);
    }
#endif
    while (p < end && *p != terminator && *p != '&') ++p;
    return p;
}

// The bytes of a run behind an entity, moved down to `o` as they are scanned, up to the next
// `terminator` or '&' or `end`: sixteen bytes a round, each block stored whole while it holds
// neither. Only the last block's head is stored short, unless the shift is at least sixteen:
// a whole store would then reach bytes not yet read. Out of line: it runs only after entities.
struct RunEnd {
    char* p;  // on the stop
    char* o;  // where the stop's byte goes
};

#if defined(__GNUC__)
__attribute__((noinline))
#endif
RunEnd MoveRun(char* p, char* o, const char* end, char terminator) {
#if defined(__SSE2__)
    const __m128i wantTerminator = _mm_set1_epi8(terminator);
    const __m128i wantAmpersand = _mm_set1_epi8('&');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        uint32_t stops = uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, wantTerminator), _mm_cmpeq_epi8(v, wantAmpersand))));
        if (!stops) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            o += 16;
            p += 16;
            continue;
        }
        uint32_t n = uint32_t(__builtin_ctz(stops));
        if (p - o >= 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        else std::memmove(o, p, n);
        return RunEnd{p + n, o + n};
    }
#endif
    char* stop = FindTextStop(p, end, terminator);
    std::memmove(o, p, size_t(stop - p));
    return RunEnd{stop, o + (stop - p)};
}

// Scans character data from `position` up to `terminator` or `end` (the NUL), decoding
// entities. Decoded bytes go to `out`, which trails `position` by the bytes the entities saved
// (the shift); while no entity has been met the two are equal and nothing is copied.
// On the terminator: NUL written at `out` (left pointing at that NUL), position just after the
// terminator. At the end: position on the NUL, `out` where the next byte would go.
// Inlined into each caller: a parse calls it once per text run and attribute value, and most
// of those are a few bytes long, where a call costs as much as the scan.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline char ScanRun(char*& position, char*& out, const char* end, char terminator) {
    char* p = position;
    char* o = out;
    for (;;) {
        if (o == p) {
            p = FindTextStop(p, end, terminator);
            o = p;
        } else {
            RunEnd moved = MoveRun(p, o, end, terminator);
            p = moved.p;
            o = moved.o;
        }
        if (p == end) {
            position = p;
            out = o;
            return '\0';
        }
        if (*p == terminator) {
            *o = '\0';
            position = p + 1;
            out = o;
            return terminator;
        }
        // An ampersand: a known entity collapses to its byte, anything else stays as written.
        const EntityEntry* entity = MatchEntity(p, end);
        if (entity) {
            *o++ = entity->replacement;
            p += entity->length;
        } else {
            *o++ = '&';
            ++p;
        }
    }
}

// ScanName on the parse buffer: the name is cut with a NUL in place of its stopping byte.
inline char ScanNameAt(char*& position) {
    char* p = position;
    // Four bytes a round: fewer branches per name. Each byte is read only when the one before
    // it was a name byte, so never past the NUL.
    for (;;) {
        if (!IsNameByte(p[0])) break;
        if (!IsNameByte(p[1])) {
            p += 1;
            break;
        }
        if (!IsNameByte(p[2])) {
            p += 2;
            break;
        }
        if (!IsNameByte(p[3])) {
            p += 3;
            break;
        }
        p += 4;
    }
    char stop = *p;
    *p = '\0';
    if (IsSpace(stop)) {
        ++p;
        while (IsSpace(*p)) ++p;
        stop = *p;
    }
    position = p;
    return stop;
}

// AllocElement and AllocAttribute without a call in the usual case of a parse: the free list
// is empty and the newest record block has room, where PoolAlloc's first fit would take the
// record too. Otherwise the document's own operation. The record is the same either way.
inline XmlElement* TakeElement(XmlDocument& document) {
    PoolBlock* block = document.recordPool;
    uint32_t size = document.elementSize;
    if (document.freeElements || !block || block->capacity - block->used < size || size != sizeof(XmlElement))
        return document.AllocElement();
    XmlElement* element = reinterpret_cast<XmlElement*>(block->Data() + block->used);
    block->used += size;
    element->name = element->text = nullptr;
    element->attributes = nullptr;
    element->firstChild = element->nextSibling = element->parent = nullptr;
    return element;
}

inline XmlAttribute* TakeAttribute(XmlDocument& document) {
    PoolBlock* block = document.recordPool;
    if (document.freeAttributes || !block || block->capacity - block->used < sizeof(XmlAttribute))
        return document.AllocAttribute();
    XmlAttribute* attribute = reinterpret_cast<XmlAttribute*>(block->Data() + block->used);
    block->used += uint32_t(sizeof(XmlAttribute));
    attribute->name = attribute->value = nullptr;
    attribute->next = nullptr;
    return attribute;
}

#if defined(__SSE2__)
// ---- Attributes from bit masks ----
//
// A start tag with many attributes, name="value" or name='value' with whitespace between them,
// is read from bit masks of 64 bytes at a time: each step to the end of a name, of a value or
// of the gap after it is a count of trailing zeros, with no branch per byte and no vector compare
// waiting on the previous step. The byte-wise loop stays for everything else: a tag with one
// attribute is cheaper byte by byte, and an attribute of any other form (an entity in its value,
// whitespace around '=', the other quote inside the value, a missing value) or one too near the
// end of the text is handed back to it before anything of it is written.

enum AttributeScan { AttributesDone, AttributesByteWise, AttributesNoMemory };

struct AttributeMasks {
    uint64_t gap;        // controls, space and bytes of 0x80 and above
    uint64_t nameStop;   // as gap, and '/', '=', '>'
    uint64_t valueStop;  // '"', '\'' and '&'
};

inline AttributeMasks MaskAttributes(const char* p) {
    const __m128i below = _mm_set1_epi8(0x21);
    const __m128i slash = _mm_set1_epi8('/'), equals = _mm_set1_epi8('='), greater = _mm_set1_epi8('>');
    const __m128i dquote = _mm_set1_epi8('"'), squote = _mm_set1_epi8('\''), ampersand = _mm_set1_epi8('&');
    AttributeMasks m = {0, 0, 0};
    for (int i = 0; i < 64; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i low = _mm_cmplt_epi8(v, below);  // signed: 0x80 and above are negative
        __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, equals)),
                                     _mm_cmpeq_epi8(v, greater));
        __m128i quotes = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dquote), _mm_cmpeq_epi8(v, squote)),
                                      _mm_cmpeq_epi8(v, ampersand));
        m.gap |= uint64_t(uint32_t(_mm_movemask_epi8(low))) << i;
        m.nameStop |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_or_si128(low, marks)))) << i;
        m.valueStop |= uint64_t(uint32_t(_mm_movemask_epi8(quotes))) << i;
    }
    return m;
}

#if defined(KLXQV_WIDE_MASKS)
// The same masks from two 32-byte reads.
__attribute__((target("avx2"))) inline AttributeMasks MaskAttributesWide(const char* p) {
    const __m256i below = _mm256_set1_epi8(0x21);
    const __m256i slash = _mm256_set1_epi8('/'), equals = _mm256_set1_epi8('='), greater = _mm256_set1_epi8('>');
    const __m256i dquote = _mm256_set1_epi8('"'), squote = _mm256_set1_epi8('\''), ampersand = _mm256_set1_epi8('&');
    AttributeMasks m = {0, 0, 0};
    for (int i = 0; i < 64; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i low = _mm256_cmpgt_epi8(below, v);  // signed: 0x80 and above are negative
        __m256i marks = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, slash), _mm256_cmpeq_epi8(v, equals)),
                                        _mm256_cmpeq_epi8(v, greater));
        __m256i quotes = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, dquote), _mm256_cmpeq_epi8(v, squote)),
                                         _mm256_cmpeq_epi8(v, ampersand));
        m.gap |= uint64_t(uint32_t(_mm256_movemask_epi8(low))) << i;
        m.nameStop |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_or_si256(low, marks)))) << i;
        m.valueStop |= uint64_t(uint32_t(_mm256_movemask_epi8(quotes))) << i;
    }
    return m;
}
#endif

// The state of the attribute loop, handed in and back by value so that the byte-wise loop keeps
// its own in registers.
struct AttributeRun {
    char* position;
    XmlAttribute* attribute;  // the record for the next attribute
    XmlAttribute** link;      // where the next attribute is linked
    unsigned taken;           // attributes read here
    AttributeScan scan;
};

// Starts with `position` on an attribute's name. Ends with AttributesDone and `position` on the
// byte that ends the tag's attributes ('/', '>' or NUL), AttributesByteWise and `position` on the
// name of an attribute for the byte-wise loop, or AttributesNoMemory and `position` after the
// value whose record could not be followed by another. A window lies before `end`, the text's
// NUL, and holds no other NUL: the parse writes its NULs behind the position only.
template <bool Wide>
__attribute__((always_inline)) inline AttributeRun ScanAttributeWindowsWith(XmlDocument& document, char* position,
                                                                          const char* end, XmlAttribute* attribute,
                                                                          XmlAttribute** link) {
    AttributeRun run = {position, attribute, link, 0, AttributesByteWise};
    char* base = position;
    while (end - base >= 64) {
        AttributeMasks m;
#if defined(KLXQV_WIDE_MASKS)
        if constexpr (Wide) m = MaskAttributesWide(base);
        else m = MaskAttributes(base);
#else
        m = MaskAttributes(base);
#endif
        unsigned at = 0;  // the name's first byte
        for (;;) {
            uint64_t stops = m.nameStop & (~uint64_t(0) << at);
            unsigned nameEnd = stops ? unsigned(__builtin_ctzll(stops)) : 64;
            if (nameEnd > 61) break;  // runs past the window
            char quote = base[nameEnd + 1];
            if (base[nameEnd] != '=' || (quote != '"' && quote != '\'')) {
                run.position = base + at;
                return run;
            }
            unsigned valueStart = nameEnd + 2;
            uint64_t valueStops = m.valueStop & (~uint64_t(0) << valueStart);
            if (!valueStops) break;
            unsigned valueEnd = unsigned(__builtin_ctzll(valueStops));
            if (base[valueEnd] != quote) {  // an entity or the other quote
                run.position = base + at;
                return run;
            }

            run.attribute->name = base + at;
            base[nameEnd] = '\0';
            run.attribute->value = base + valueStart;
            base[valueEnd] = '\0';
            *run.link = run.attribute;
            run.link = &run.attribute->next;
            ++run.taken;
            run.attribute = TakeAttribute(document);
            unsigned gapStart = valueEnd + 1;
            if (!run.attribute) {
                run.position = base + gapStart;
                run.scan = AttributesNoMemory;
                return run;
            }

            uint64_t others = gapStart < 64 ? ~m.gap & (~uint64_t(0) << gapStart) : 0;
            char* next = base + (others ? unsigned(__builtin_ctzll(others)) : gapStart);
            if (!others) {
                while (*next != '\0' && static_cast<signed char>(*next) <= 0x20) ++next;
            }
            char stop = *next;
            if (stop == '\0' || stop == '/' || stop == '>') {
                run.position = next;
                run.scan = AttributesDone;
                return run;
            }
            at = unsigned(next - base);
            if (!others) break;  // the next name lies beyond the window
        }
        // Again from the name that did not fit, unless it started the window.
        if (at == 0) break;
        base += at;
    }
    run.position = base;
    return run;
}

__attribute__((noinline)) AttributeRun ScanAttributeWindowsNarrow(XmlDocument& document, char* position, const char* end,
                                                                XmlAttribute* attribute, XmlAttribute** link) {
    return ScanAttributeWindowsWith<false>(document, position, end, attribute, link);
}

#if defined(KLXQV_WIDE_MASKS)
__attribute__((noinline, target("avx2"))) AttributeRun ScanAttributeWindowsWide(XmlDocument& document, char* position,
                                                                              const char* end, XmlAttribute* attribute,
                                                                              XmlAttribute** link) {
    return ScanAttributeWindowsWith<true>(document, position, end, attribute, link);
}

// Whether the 32-byte masks are used: the processor has them, and KLXQV_NARROW_MASKS is not set
// (the tests run both ways with it).
const bool WideMasks = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && !std::getenv("KLXQV_NARROW_MASKS");
}();
#endif

inline AttributeRun ScanAttributeWindows(XmlDocument& document, char* position, const char* end,
                                         XmlAttribute* attribute, XmlAttribute** link) {
#if defined(KLXQV_WIDE_MASKS)
    if (WideMasks) return ScanAttributeWindowsWide(document, position, end, attribute, link);
#endif
    return ScanAttributeWindowsNarrow(document, position, end, attribute, link);
}
#endif

// Whether the bytes at p start with `prefix`; stops at the first difference (never past a NUL).
inline bool StartsWith(const char* p, const char* prefix) {
    while (*prefix && *p == *prefix) {
        ++p;
        ++prefix;
    }
    return *prefix == '\0';
}

// The first occurrence of the three bytes `sequence` in [from, end), or null.
char* FindSequence(char* from, const char* end, const char* sequence) {
    while (end - from >= 3) {
        char* p = static_cast<char*>(std::memchr(from, sequence[0], size_t(end - from - 2)));
        if (!p) return nullptr;
        if (p[1] == sequence[1] && p[2] == sequence[2]) return p;
        from = p + 1;
    }
    return nullptr;
}

}  // namespace

const char* XmlDocument::ParseError() const {
    uint32_t code = uint32_t(parseErrorCode);
    if (code < sizeof ParseErrorMessages / sizeof ParseErrorMessages[0]) return ParseErrorMessages[code];
    return "Unknown error";
}

char XmlDocument::ScanText(char*& position, char terminator) {
    char* end = position + std::strlen(position);
    char* out = position;
    return ScanRun(position, out, end, terminator);
}

char XmlDocument::ScanName(char*& position) { return ScanNameAt(position); }

void XmlDocument::SniffFormat(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint16_t flags = 0;
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) flags |= FormatBom;
    unsigned char previous = 0;
    int tags = 0;
    for (; *p; ++p) {
        unsigned char b = *p;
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
    formatFlags = flags;
}

bool XmlDocument::Parse(const char* source) {
    size_t length = source ? std::strlen(source) : 0;
    // The offsets and block sizes of a document are 32-bit; a text that cannot be held is
    // refused as a memory error before anything is allocated.
    if (length > 0xFFFFFC00u) {
        Clear();
        parseErrorCode = ParseMemoryError;
        return false;
    }
    uint32_t n = uint32_t(length) + 1;
    char* buffer = PrepareText(n);
    if (!buffer) {
        parseErrorCode = ParseMemoryError;
        return false;
    }
    std::memcpy(buffer, source ? source : "", n);
#if defined(KLXQV_ASAN)
    // The text block is larger than the text; under the address sanitizer everything after the
    // copy's terminating NUL is made unreadable for the parse, so that a read past it is caught.
    char* blockEnd = stringPool->Data() + stringPool->capacity;
    ASAN_POISON_MEMORY_REGION(buffer + n, size_t(blockEnd - (buffer + n)));
#endif

    XmlElement* element = TakeElement(*this);
    XmlAttribute* attribute = element ? AllocAttribute() : nullptr;
    count = 0;
    int32_t error = ParseNoError;
    char* text = nullptr;
    char* position = nullptr;
    if (!element || !attribute) {
        error = ParseMemoryError;
    } else if (!stringPool || stringPool->used == 0) {
        error = ParseIncomplete;
    } else {
        text = stringPool->Data();
        SniffFormat(text);
    }

    XmlElement* open[XmlMaxDepth] = {};
    bool manyAttributes = false;  // the last start tag had two or more
    int level = 0;
    position = text;
    if (error == ParseNoError) {
        const char* end = text + length;  // the copy's terminating NUL
        XmlAttribute** link = &element->attributes;
        for (;;) {
            if (level == 0 && open[0]) break;  // the root is complete; the rest is ignored

            char* out = position;
        scanRun:
            if (!ScanRun(position, out, end, '<')) {
                error = ParseIncomplete;
                break;
            }
            char* markup = position;  // just after the '<'
            if (*markup == '?') {
                // A processing instruction or the declaration: skip to just after the next '>'.
                char* skipOut = position;
                ScanRun(position, skipOut, end, '>');
                continue;
            }
            if (*markup == '/') {
                ++position;
                // The usual end tag: the innermost open element's name, then '>'. Compared as it
                // is read; the name holds only name bytes, so a scan would stop at that '>' too.
                if (level > 0) {
                    const char* expected = open[level - 1]->name;
                    char* p = position;
                    while (*expected && *p == *expected) {
                        ++p;
                        ++expected;
                    }
                    if (*expected == '\0' && *p == '>') {
                        *p = '\0';
                        position = p + 1;
                        --level;
                        XmlElement* closed = open[level];
                        if (closed->text && closed->text[0] == '\0') closed->text = nullptr;
                        continue;
                    }
                }
                const char* name = position;
                if (ScanNameAt(position) != '>') {
                    error = ParseUnterminatedTag;
                    break;
                }
                ++position;
                if (level == 0) {
                    error = ParseUnexpectedEndTag;
                    break;
                }
                --level;
                XmlElement* closed = open[level];
                if (std::strcmp(name, closed->name) != 0) {
                    error = ParseMismatchedEndTag;
                    break;
                }
                if (closed->text && closed->text[0] == '\0') closed->text = nullptr;
                continue;
            }
            if (markup[0] == '!' && markup[1] == '-' && markup[2] == '-') {
                char* close = FindSequence(markup, end, "-->");
                if (!close) {
                    error = ParseUnterminatedComment;
                    break;
                }
                position = close + 3;
                continue;
            }
            if (StartsWith(markup, "![CDATA[")) {
                char* close = FindSequence(markup, end, "]]>");
                if (!close) {
                    error = ParseUnterminatedCData;
                    break;
                }
                // The section stays verbatim in the run: take back the NUL that ended the run at
                // the '<' and move the section down by the run's shift, then go on scanning.
                char* section = markup - 1;
                char* after = close + 3;
                if (out != section) std::memmove(out, section, size_t(after - section));
                else *out = '<';
                out += after - section;
                position = after;
                goto scanRun;
            }

            // A start tag (any other "<!" form included).
            element->name = position;
            char stop = ScanNameAt(position);
            // Tags that follow one with several attributes try the masks first; after an
            // attribute they hand back, the rest of the tag goes byte by byte.
            unsigned taken = 0;
            bool masks = manyAttributes;
            while (stop != '\0' && stop != '/' && stop != '>') {
#if defined(__SSE2__)
                if (masks) {
                    AttributeRun run = ScanAttributeWindows(*this, position, end, attribute, link);
                    position = run.position;
                    attribute = run.attribute;
                    link = run.link;
                    taken += run.taken;
                    if (run.scan == AttributesNoMemory) {
                        error = ParseMemoryError;
                        break;
                    }
                    if (run.scan == AttributesDone) {
                        stop = *position;
                        break;
                    }
                    masks = false;
                }
#else
                (void)masks;
#endif
                attribute->name = position;
                if (ScanNameAt(position) != '=') {
                    error = ParseUnterminatedAttribute;
                    break;
                }
                ++position;
                while (IsSpace(*position)) ++position;
                char quote = *position;
                if (quote != '"' && quote != '\'') {
                    error = ParseMissingAttributeValue;
                    break;
                }
                ++position;
                attribute->value = position;
                char* valueOut = position;
                if (!ScanRun(position, valueOut, end, quote)) {
                    error = ParseUnterminatedAttribute;
                    break;
                }
                *link = attribute;
                link = &attribute->next;
                ++taken;
                attribute = TakeAttribute(*this);
                if (!attribute) {
                    error = ParseMemoryError;
                    break;
                }
                // Whitespace and every byte of 0x80 and above separate attributes.
                while (*position != '\0' && static_cast<signed char>(*position) <= 0x20) ++position;
                stop = *position;
            }
            if (error != ParseNoError) break;
            manyAttributes = taken >= 2;

            bool content;
            if (stop == '\0') {
                error = ParseUnterminatedTag;
                break;
            } else if (stop == '/') {
                if (position[1] != '>') {
                    error = ParseInvalidTagSyntax;
                    break;
                }
                position += 2;
                content = false;
            } else {
                ++position;
                element->text = position;
                content = true;
            }

            XmlElement* placed = element;
            element = nullptr;  // linked now; no longer pending
            if (open[level]) {
                open[level]->nextSibling = placed;
                placed->parent = open[level]->parent;
            } else if (level > 0) {
                open[level - 1]->firstChild = placed;
                placed->parent = open[level - 1];
            }
            open[level] = placed;
            if (content) {
                if (level >= XmlMaxDepth - 1) {
                    error = ParseTooDeep;
                    break;
                }
                ++level;
                open[level] = nullptr;
            }
            element = TakeElement(*this);
            if (!element) {
                error = ParseMemoryError;
                break;
            }
            link = &element->attributes;
        }
    }

    if (error != ParseNoError) {
        count = text ? uint32_t(position - text) : 0;
        parseErrorCode = error;
        root = nullptr;
    } else {
        root = open[0];
        root->parent = nullptr;
    }
    if (element) FreeElement(element);
    if (attribute) FreeAttribute(attribute);
#if defined(KLXQV_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(buffer + n, size_t(blockEnd - (buffer + n)));
#endif
    return error == ParseNoError;
}

}  // namespace klxqv
