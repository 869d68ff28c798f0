// The in-place parser: one copy of the text into the string pool, then a single pass that cuts
// names, values and texts out of the copy with NUL bytes and decodes entities by moving the
// following bytes down. Nesting is tracked in a fixed table of open elements, without recursion.
#include <cstring>

#include "xml/XmlDocument.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// On x86-64 the attribute masks are also built from 32-byte reads where the processor has them
// (Platform::HasWideVectors).
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KLXQV_WIDE_MASKS 1
#endif

#include "platform/FileRead.h"
#include "platform/Platform.h"
#include "platform/Processor.h"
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
    ClassQuote = 0x04,  // '"' and '\'', which open an attribute value
    ClassValueStop = 0x08,  // either quote, '&' and NUL: where a value's plain bytes stop
    ClassTagEnd = 0x10,     // NUL, '/' and '>': where a start tag's attributes end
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
    table.bits[uint8_t('"')] |= ClassQuote | ClassValueStop;
    table.bits[uint8_t('\'')] |= ClassQuote | ClassValueStop;
    table.bits[uint8_t('&')] |= ClassValueStop;
    table.bits[0] |= ClassValueStop | ClassTagEnd;
    table.bits[uint8_t('/')] |= ClassTagEnd;
    table.bits[uint8_t('>')] |= ClassTagEnd;
    return table;
}

const CharClassTable CharClass = MakeCharClassTable();

inline bool IsSpace(char c) { return CharClass.bits[uint8_t(c)] & ClassSpace; }
inline bool IsNameByte(char c) { return CharClass.bits[uint8_t(c)] & ClassName; }
// One test for either quote: the two compares of `c == '"' || c == '\''` would be a branch that
// a document mixing both quotes mispredicts.
inline bool IsQuote(char c) { return CharClass.bits[uint8_t(c)] & ClassQuote; }
inline bool IsValueStop(char c) { return CharClass.bits[uint8_t(c)] & ClassValueStop; }
inline bool IsTagEnd(char c) { return CharClass.bits[uint8_t(c)] & ClassTagEnd; }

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
    nullptr,                    // 13: an unterminated CDATA section has no message of its own
    "Cannot read file",         // 14
};

// ---- Scanning ----

// The first byte in [p, end) that is `first` or `second`, or end. Loads never reach `end`,
// which is the text's terminating NUL: nothing past it is read.
inline char* FindEither(char* p, const char* end, char first, char second) {
#if defined(__SSE2__)
    const __m128i wantTerminator = _mm_set1_epi8(first);
    const __m128i wantAmpersand = _mm_set1_epi8(second);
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
    // A machine word at a time: a byte equal to either makes a zero byte in one of the two
    // XORed words.
    const size_t ones = ~size_t(0) / 0xFF;
    const size_t highs = ones << 7;
    const size_t terminators = ones * uint8_t(first);
    const size_t ampersands = ones * uint8_t(second);
    while (size_t(end - p) >= sizeof(size_t)) {
        size_t word;
        std::memcpy(&word, p, sizeof word);
        size_t x = word ^ terminators;
        size_t y = word ^ ampersands;
        if (((x - ones) & ~x & highs) | ((y - ones) & ~y & highs)) break;
        p += sizeof(size_t);
    }
#endif
    while (p < end && *p != first && *p != second) ++p;
    return p;
}

// The first byte in [p, end) that is `terminator` or '&', or end.
inline char* FindTextStop(char* p, const char* end, char terminator) { return FindEither(p, end, terminator, '&'); }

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

#if defined(KLXQV_WIDE_MASKS)
// FindTextStop for the parse built for 32-byte reads: 32 bytes a read from the first (a text of
// 17 to 32 bytes is then one read, not two); the last bytes of the text as there.
__attribute__((target("avx2"))) inline char* FindTextStopWide(char* p, const char* end, char terminator) {
    const __m256i wantTerminator = _mm256_set1_epi8(terminator);
    const __m256i wantAmpersand = _mm256_set1_epi8('&');
    while (end - p >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        uint32_t stops = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, wantTerminator), _mm256_cmpeq_epi8(v, wantAmpersand))));
        if (stops) return p + __builtin_ctz(stops);
        p += 32;
    }
    return FindTextStop(p, end, terminator);
}

// MoveRun 32 bytes a round; a whole last block only where the shift is at least 32. The last
// bytes of the text as there.
__attribute__((noinline, target("avx2"))) RunEnd MoveRunWide(char* p, char* o, const char* end, char terminator) {
    const __m256i wantTerminator = _mm256_set1_epi8(terminator);
    const __m256i wantAmpersand = _mm256_set1_epi8('&');
    while (end - p >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        uint32_t stops = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, wantTerminator), _mm256_cmpeq_epi8(v, wantAmpersand))));
        if (!stops) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
            o += 32;
            p += 32;
            continue;
        }
        uint32_t n = uint32_t(__builtin_ctz(stops));
        if (p - o >= 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
        else std::memmove(o, p, n);
        return RunEnd{p + n, o + n};
    }
    return MoveRun(p, o, end, terminator);
}
#endif

// The stop of a run, and the move of a run behind an entity, with 32-byte reads in the parse
// built for them.
template <bool Wide>
__attribute__((always_inline)) inline char* FindRunStop(char* p, const char* end, char terminator) {
#if defined(KLXQV_WIDE_MASKS)
    if constexpr (Wide) return FindTextStopWide(p, end, terminator);
#endif
    return FindTextStop(p, end, terminator);
}

template <bool Wide>
__attribute__((always_inline)) inline RunEnd MoveRunOf(char* p, char* o, const char* end, char terminator) {
#if defined(KLXQV_WIDE_MASKS)
    if constexpr (Wide) return MoveRunWide(p, o, end, terminator);
#endif
    return MoveRun(p, o, end, terminator);
}

// Scans character data from `position` up to `terminator` or `end` (the NUL), decoding
// entities. Decoded bytes go to `out`, which trails `position` by the bytes the entities saved
// (the shift); while no entity has been met the two are equal and nothing is copied.
// On the terminator: NUL written at `out` (left pointing at that NUL), position just after the
// terminator. At the end: position on the NUL, `out` where the next byte would go.
// Inlined into each caller: a parse calls it once per text run and attribute value, and most
// of those are a few bytes long, where a call costs as much as the scan.
template <bool Wide = false>
KLXQV_ALWAYS_INLINE inline char ScanRun(char*& position, char*& out, const char* end, char terminator) {
    char* p = position;
    char* o = out;
    for (;;) {
        if (o == p) {
            p = FindRunStop<Wide>(p, end, terminator);
            o = p;
        } else {
            RunEnd moved = MoveRunOf<Wide>(p, o, end, terminator);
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

// Ends a name at p, its stopping byte: a NUL in its place (`cut` is left on it), then the
// whitespace after it skipped. Returns the stopping byte, or the first after the whitespace,
// where `position` is left.
inline char CutName(char*& position, char* p, char*& cut) {
    char stop = *p;
    *p = '\0';
    cut = p;
    if (IsSpace(stop)) {
        ++p;
        while (IsSpace(*p)) ++p;
        stop = *p;
    }
    position = p;
    return stop;
}

// ScanName on the parse buffer: the name is cut with a NUL in place of its stopping byte, which
// `cut` is left on.
inline char ScanNameAt(char*& position, char*& cut) {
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
    return CutName(position, p, cut);
}

inline char ScanNameAt(char*& position) {
    char* cut;
    return ScanNameAt(position, cut);
}

// The records of a parse: a parse starts from a cleared document, whose free lists stay empty
// until it ends, so each record is the next bytes of the newest record block, where
// AllocElement and AllocAttribute would take it too. The supply holds that block's free bytes in
// registers; the block's `used` is brought up to date before the document allocates a record
// itself (when the block is full) and when the parse ends. Only the fields a record must not keep
// are cleared: the parse sets the others before the record joins the tree.
struct RecordSupply {
    char* next;
    char* end;
};

inline RecordSupply SupplyOf(XmlDocument& document) {
    PoolBlock* block = document.recordPool;
    if (!block) return RecordSupply{nullptr, nullptr};
    return RecordSupply{block->Data() + block->used, block->Data() + block->capacity};
}

inline void ReturnSupply(XmlDocument& document, RecordSupply supply) {
    if (document.recordPool && supply.next) document.recordPool->used = uint32_t(supply.next - document.recordPool->Data());
}

inline XmlElement* TakeElement(XmlDocument& document, RecordSupply& supply) {
    if (size_t(supply.end - supply.next) < sizeof(XmlElement) || document.elementSize != sizeof(XmlElement)) {
        ReturnSupply(document, supply);
        XmlElement* element = document.AllocElement();
        supply = SupplyOf(document);
        return element;
    }
    XmlElement* element = reinterpret_cast<XmlElement*>(supply.next);
    supply.next += sizeof(XmlElement);
    element->text = nullptr;
    element->attributes = nullptr;
    element->firstChild = element->nextSibling = element->parent = nullptr;
    return element;
}

inline XmlAttribute* TakeAttribute(XmlDocument& document, RecordSupply& supply) {
    if (size_t(supply.end - supply.next) < sizeof(XmlAttribute)) {
        ReturnSupply(document, supply);
        XmlAttribute* attribute = document.AllocAttribute();
        supply = SupplyOf(document);
        return attribute;
    }
    XmlAttribute* attribute = reinterpret_cast<XmlAttribute*>(supply.next);
    supply.next += sizeof(XmlAttribute);
    attribute->next = nullptr;
    return attribute;
}

// ---- Attributes from bit masks ----
//
// A start tag that follows one with several attributes, its name and then name="value" or
// name='value' with whitespace between them, is read from bit masks of 64 bytes at a time: the
// element's name and the whitespace after it are counts of trailing zeros, each value lies
// between the next two quotes of the window's quote mask, and the name before it and the gap
// after it are counts of trailing zeros checked against them, with no branch per byte; the only
// step that waits on the attribute before is taking two bits off the quote mask. The byte-wise
// loop stays for everything else: a tag with one attribute is cheaper byte by byte, and an
// attribute of any other form (an entity in its value, whitespace around '=', the other quote
// inside the value, a missing value) or one too near the end of the text is handed back to it
// before anything of it is written.

enum AttributeScan {
    TagNotRead,          // nothing done: the whole tag goes byte by byte
    TagNameOnly,         // the element's name cut, `position` and `stop` as CutName leaves them
    AttributesDone,      // position on the byte that ends the attributes
    AttributesByteWise,  // position on the name of an attribute for the byte-wise loop
    AttributesNoMemory,  // position after the value whose record could not be followed by another
};

// The state of the tag's reading, handed in and back by value so that the byte-wise loop keeps
// its own in registers.
struct AttributeRun {
    char* position;
    XmlAttribute* attribute;  // the record for the next attribute
    XmlAttribute** link;      // where the next attribute is linked
    RecordSupply supply;
    AttributeScan scan;
    char* cut;                // the NUL that ends the element's name (not TagNotRead)
    char stop;                // TagNameOnly: the byte the name's scan returned
};

#if defined(__SSE2__)
struct AttributeMasks {
    uint64_t gap;        // controls, space and bytes of 0x80 and above
    uint64_t nameStop;   // as gap, and '/', '=', '>'
    uint64_t quotes;     // '"' and '\''
    uint64_t ampersand;  // '&'
    uint64_t high;       // 0x80 and above
};

// The masks of 16 bytes, in the low quarter of each mask.
__attribute__((always_inline)) inline AttributeMasks MaskQuarter(const char* p) {
    const __m128i below = _mm_set1_epi8(0x21);
    const __m128i slash = _mm_set1_epi8('/'), equals = _mm_set1_epi8('='), greater = _mm_set1_epi8('>');
    const __m128i dquote = _mm_set1_epi8('"'), squote = _mm_set1_epi8('\''), ampersand = _mm_set1_epi8('&');
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i low = _mm_cmplt_epi8(v, below);  // signed: 0x80 and above are negative
    __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, equals)),
                                 _mm_cmpeq_epi8(v, greater));
    __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(v, dquote), _mm_cmpeq_epi8(v, squote));
    return AttributeMasks{uint32_t(_mm_movemask_epi8(low)), uint32_t(_mm_movemask_epi8(_mm_or_si128(low, marks))),
                          uint32_t(_mm_movemask_epi8(quotes)), uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ampersand))),
                          uint32_t(_mm_movemask_epi8(v))};
}

// The masks of the 64 bytes at p from four 16-byte reads, each quarter shifted by a constant (a
// loop over the quarters would shift by a count in a register, an instruction more a mask).
__attribute__((always_inline)) inline AttributeMasks MaskAttributes(const char* p) {
    AttributeMasks q0 = MaskQuarter(p), q1 = MaskQuarter(p + 16), q2 = MaskQuarter(p + 32), q3 = MaskQuarter(p + 48);
    auto join = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a | b << 16 | c << 32 | d << 48; };
    return AttributeMasks{join(q0.gap, q1.gap, q2.gap, q3.gap), join(q0.nameStop, q1.nameStop, q2.nameStop, q3.nameStop),
                          join(q0.quotes, q1.quotes, q2.quotes, q3.quotes),
                          join(q0.ampersand, q1.ampersand, q2.ampersand, q3.ampersand),
                          join(q0.high, q1.high, q2.high, q3.high)};
}

#if defined(KLXQV_WIDE_MASKS)
// The bytes the 32-byte reads compare with, each compare reading its operand from this table.
// Made as constants, they would be built again before each window, three instructions each.
struct WideBytes {
    __m256i below, slash, equals, greater, dquote, squote, ampersand;
};

#define KLXQV_BYTES_32(b) {0x0101010101010101ll * (b), 0x0101010101010101ll * (b), 0x0101010101010101ll * (b), 0x0101010101010101ll * (b)}
const WideBytes WideByteTable = {KLXQV_BYTES_32(0x21), KLXQV_BYTES_32('/'),  KLXQV_BYTES_32('='), KLXQV_BYTES_32('>'),
                                 KLXQV_BYTES_32('"'),  KLXQV_BYTES_32('\''), KLXQV_BYTES_32('&')};
#undef KLXQV_BYTES_32

// The masks of 32 bytes, in the low half of each mask.
__attribute__((target("avx2"), always_inline)) inline AttributeMasks MaskHalfWide(const char* p) {
    // The table's address hidden from the compiler, which would otherwise see the constants again.
    const WideBytes* t = &WideByteTable;
    asm("" : "+r"(t));
    const __m256i below = t->below;
    const __m256i slash = t->slash, equals = t->equals, greater = t->greater;
    const __m256i dquote = t->dquote, squote = t->squote, ampersand = t->ampersand;
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i low = _mm256_cmpgt_epi8(below, v);  // signed: 0x80 and above are negative
    __m256i marks = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, slash), _mm256_cmpeq_epi8(v, equals)),
                                    _mm256_cmpeq_epi8(v, greater));
    __m256i quotes = _mm256_or_si256(_mm256_cmpeq_epi8(v, dquote), _mm256_cmpeq_epi8(v, squote));
    return AttributeMasks{uint32_t(_mm256_movemask_epi8(low)), uint32_t(_mm256_movemask_epi8(_mm256_or_si256(low, marks))),
                          uint32_t(_mm256_movemask_epi8(quotes)), uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, ampersand))),
                          uint32_t(_mm256_movemask_epi8(v))};
}

// The same masks from two 32-byte reads, each half shifted by a constant.
__attribute__((target("avx2"))) inline AttributeMasks MaskAttributesWide(const char* p) {
    AttributeMasks lo = MaskHalfWide(p), hi = MaskHalfWide(p + 32);
    return AttributeMasks{lo.gap | hi.gap << 32, lo.nameStop | hi.nameStop << 32, lo.quotes | hi.quotes << 32,
                          lo.ampersand | hi.ampersand << 32, lo.high | hi.high << 32};
}
#endif

// The trailing zeros of a mask, 64 for none. Inlined into the form with 32-byte reads, which is
// built for BMI1 as well (it comes with every AVX2 processor), the compiler makes this one
// instruction that needs no test for an empty mask.
__attribute__((always_inline)) inline unsigned TrailingZeros(uint64_t mask) {
    return mask ? unsigned(__builtin_ctzll(mask)) : 64u;
}

// The masks of the 64 bytes at p, from 16- or 32-byte reads.
template <bool Wide>
__attribute__((always_inline)) inline AttributeMasks MaskBlock(const char* p) {
#if defined(KLXQV_WIDE_MASKS)
    if constexpr (Wide) return MaskAttributesWide(p);
#endif
    return MaskAttributes(p);
}

// Starts with `position` on a start tag's name, 64 bytes or more before `end`, the text's NUL.
// The name is cut as CutName cuts it and the whitespace after it is skipped, then the attributes
// are read as far as the masks allow (see AttributeScan for where each result leaves
// `position`). A window lies before `end` and holds no other NUL: the parse writes its NULs
// behind the position only.
template <bool Wide>
__attribute__((always_inline)) inline AttributeRun ScanTagWindowsWith(XmlDocument& document, char* position,
                                                                    const char* end, XmlAttribute* attribute,
                                                                    XmlAttribute** link, RecordSupply supply) {
    // The state lives in locals, written to the result only at the end: kept in the result, each
    // attribute could wait on the stores of the one before.
    char* cut = nullptr;
    auto result = [&](char* at, AttributeScan scan, char stop = '\0') {
        return AttributeRun{at, attribute, link, supply, scan, cut, stop};
    };
    char* base = position;
    AttributeMasks m = MaskBlock<Wide>(base);
    unsigned at = TrailingZeros(m.nameStop);  // the name's end
    if (at == 64) return result(position, TagNotRead);
    cut = base + at;
    char stop = *cut;
    *cut = '\0';
    if (!IsSpace(stop)) return result(cut, TagNameOnly, stop);
    // The whitespace after the name; a byte of 0x80 and above ends it, as it ends CutName's.
    uint64_t others = ~m.gap & (~uint64_t(1) << at);
    unsigned next = TrailingZeros(others);
    if (next == 64 || (m.high & (~uint64_t(1) << at) & ((uint64_t(1) << next) - 1))) {
        char* p = cut + 1;
        while (IsSpace(*p)) ++p;
        return result(p, TagNameOnly, *p);
    }
    if (base[next] == '/' || base[next] == '>') return result(base + next, AttributesDone);
    at = next;  // the first attribute's name
    for (;;) {
        uint64_t quotes = m.quotes & (~uint64_t(0) << at);
        for (;;) {
            // The value lies between the next two quotes: taking them from the mask is the only
            // step that waits on the attribute before. Everything else is checked against them.
            uint64_t closing = quotes & (quotes - 1);
            if (!closing) break;  // the value runs past the window
            unsigned open = TrailingZeros(quotes), close = TrailingZeros(closing);
            quotes = closing & (closing - 1);
            unsigned nameEnd = open - 1;
            if (open <= at || base[nameEnd] != '=' || TrailingZeros(m.nameStop & (~uint64_t(0) << at)) != nameEnd ||
                base[close] != base[open] || (m.ampersand && TrailingZeros(m.ampersand & (~uint64_t(0) << open)) < close)) {
                return result(base + at, AttributesByteWise);
            }
            attribute->name = base + at;
            base[nameEnd] = '\0';
            attribute->value = base + open + 1;
            base[close] = '\0';
            *link = attribute;
            link = &attribute->next;
            attribute = TakeAttribute(document, supply);
            if (!attribute) return result(base + close + 1, AttributesNoMemory);

            others = ~m.gap & (~uint64_t(1) << close);  // after the closing quote
            char* after = base + (others ? TrailingZeros(others) : close + 1);
            if (!others) {
                while (*after != '\0' && static_cast<signed char>(*after) <= 0x20) ++after;
            }
            stop = *after;
            if (stop == '\0' || stop == '/' || stop == '>') return result(after, AttributesDone);
            at = unsigned(after - base);
            if (!others) break;  // the next name lies beyond the window
        }
        // Again from the name that did not fit, unless it started the window.
        if (at == 0 || end - (base + at) < 64) break;
        base += at;
        at = 0;
        m = MaskBlock<Wide>(base);
    }
    return result(base + at, AttributesByteWise);
}

#endif

// How start tags that follow one with several attributes are read: from masks built by 32-byte
// reads, by 16-byte reads, or byte by byte like every other tag (a target without vector reads).
// The parse is built once for each (see RunParse), each with its reading inlined.
enum TagReading { TagsByteWise, TagsFromNarrowMasks, TagsFromWideMasks };

template <TagReading Reading>
__attribute__((always_inline)) inline AttributeRun ReadTagFromMasks(XmlDocument& document, char* position,
                                                                   const char* end, XmlAttribute* attribute,
                                                                   XmlAttribute** link, RecordSupply supply) {
#if defined(KLXQV_WIDE_MASKS)
    if constexpr (Reading == TagsFromWideMasks) return ScanTagWindowsWith<true>(document, position, end, attribute, link, supply);
#endif
#if defined(__SSE2__)
    if constexpr (Reading == TagsFromNarrowMasks) return ScanTagWindowsWith<false>(document, position, end, attribute, link, supply);
#endif
    (void)document;
    (void)end;
    return AttributeRun{position, attribute, link, supply, TagNotRead, nullptr, '\0'};
}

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

// Whether the n bytes at a and b are the same. Up to sixteen are compared as two reads of each
// that overlap, never past the n bytes: past them lies the NUL of a name just cut, whose store a
// wider read would wait for.
inline bool SameBytes(const char* a, const char* b, uint32_t n) {
    if (n >= 8 && n <= 16) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(a, b, n) == 0;
}

// ---- Layout ----

// SniffFormat's rule for the byte b after q; true once the third tag has been counted. Only a
// byte after a '<' or a line feed, or a line feed itself, can change anything.
inline bool SniffByte(unsigned char q, unsigned char b, uint16_t& flags, int& tags) {
    if (q == '<') return b != '?' && b != '!' && ++tags == 3;
    if (b == '\n') {
        flags |= FormatLineBreaks;
        if (q == '\r') flags |= FormatCrLf;
    } else if (q == '\n') {
        if (b == '\t') flags |= FormatTabIndent;
        else if (b == ' ') flags |= FormatSpaceIndent;
    }
    return false;
}

// The layout bits of the NUL-terminated text. Runs of bytes that change nothing (neither they
// nor the byte before them is '<' or a line feed) are skipped with `findLayoutByte`, which
// returns the next '<' or line feed at or after its argument, or the NUL.
template <class FindLayoutByte>
uint16_t SniffLayout(const char* text, FindLayoutByte findLayoutByte) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint16_t flags = (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? uint16_t(FormatBom) : uint16_t(0);
    unsigned char previous = 0;
    int tags = 0;
    for (;;) {
        if (previous != '<' && previous != '\n') {
            const unsigned char* next = findLayoutByte(p);
            if (next != p) {
                previous = next[-1];
                p = next;
            }
        }
        unsigned char b = *p;
        if (b == 0 || SniffByte(previous, b, flags, tags)) break;
        previous = b;
        ++p;
    }
    return flags;
}

// SniffLayout on the parse buffer, which ends at `end` and holds no NUL before it.
uint16_t SniffBuffer(char* text, const char* end) {
    return SniffLayout(text, [end](const unsigned char* p) {
        return reinterpret_cast<const unsigned char*>(FindEither(reinterpret_cast<char*>(const_cast<unsigned char*>(p)), end, '<', '\n'));
    });
}

// The whitespace at p, up to sixteen bytes of it: the first byte after it, or p + 16. Four bytes
// a round, each read only when the one before it was whitespace (so never past the NUL).
inline char* SkipShortWhitespace(char* p) {
    for (int round = 0; round < 4; ++round) {
        if (!IsSpace(p[0])) return p;
        if (!IsSpace(p[1])) return p + 1;
        if (!IsSpace(p[2])) return p + 2;
        if (!IsSpace(p[3])) return p + 3;
        p += 4;
    }
    return p;
}

// The longest attribute value that the byte-wise reading reads byte by byte before the vector
// scan: short codes and flags, whose length a predicted branch finds sooner than the scan's
// count. Longer ones vary in length, where the branch would be mispredicted.
constexpr int ShortValueBytes = 2;

// ---- The parse, by phase ----
//
// One pass over the text copy. A text run ends at a '<' that does not open a CDATA section (a
// section joins the run); the byte after that '<' chooses the next phase: a processing
// instruction, an end tag, a comment, or a start tag with its attributes. Each phase leaves the
// position after what it read and returns ParseNoError, RootComplete when it completed the root
// element, or the code that ends the parse with the position where the code says.

// The root element is complete: the parse ends there without an error, and the rest of the text
// is ignored.
constexpr int32_t RootComplete = -1;

template <TagReading Reading>
class ParseRun {
    static constexpr bool Wide = Reading == TagsFromWideMasks;  // runs scanned with 32-byte reads

public:
    ParseRun(XmlDocument& document, char* text, const char* end, XmlElement** open, XmlElement* element,
             XmlAttribute* attribute)
        : position(text),
          element(element),
          attribute(attribute),
          document_(document),
          end_(end),
          open_(open),
          supply_(SupplyOf(document)),
          link_(&element->attributes) {}

    int32_t Run() {
        int32_t error = ParseNoError;
        while (error == ParseNoError) {
            error = TextRun();
            if (error == ParseNoError) error = Markup();
        }
        ReturnSupply(document_, supply_);
        return error == RootComplete ? int32_t(ParseNoError) : error;
    }

    char* position;
    XmlElement* element;      // the pending element record, null once none is pending
    XmlAttribute* attribute;  // the pending attribute record

private:
    // Character data up to the next '<' that does not open a CDATA section, entities decoded;
    // position just after that '<'.
    KLXQV_ALWAYS_INLINE int32_t TextRun() {
        // A run of whitespace up to the next tag (the indentation between elements) is read
        // byte by byte: each step waits on nothing but a predicted branch, where the vector scan's
        // stop would be a count that the rest of the parse waits for.
        char* p = SkipShortWhitespace(position);
        if (p[0] == '<' && p[1] != '!') {
            *p = '\0';
            position = p + 1;
            return ParseNoError;
        }
        position = p;  // whitespace holds no entity: the run goes on unshifted
        char* out = position;
        for (;;) {
            if (!ScanRun<Wide>(position, out, end_, '<')) return ParseIncomplete;
            if (position[0] != '!' || !StartsWith(position, "![CDATA[")) return ParseNoError;
            int32_t error = CDataSection(out);
            if (error != ParseNoError) return error;
        }
    }

    // A CDATA section, position on its '!': it stays verbatim in the run. The NUL that ended the
    // run at its '<' is taken back and the section moved down by the run's shift.
    int32_t CDataSection(char*& out) {
        char* close = FindSequence(position, end_, "]]>");
        if (!close) return ParseUnterminatedCData;
        char* section = position - 1;
        char* after = close + 3;
        if (out != section) std::memmove(out, section, size_t(after - section));
        else *out = '<';
        out += after - section;
        position = after;
        return ParseNoError;
    }

    // What follows a '<', position on the byte after it.
    KLXQV_ALWAYS_INLINE int32_t Markup() {
        char c = *position;
        if (c == '?') return ProcessingInstruction();
        if (c == '/') return EndTag();
        if (c == '!' && position[1] == '-' && position[2] == '-') return Comment();
        return StartTag();  // any other "<!" form included
    }

    // A processing instruction or the declaration: skipped to just after the next '>'. Without
    // one the position stays on the end, where the next text run reports the incomplete text.
    int32_t ProcessingInstruction() {
        char* close = static_cast<char*>(std::memchr(position, '>', size_t(end_ - position)));
        position = close ? close + 1 : const_cast<char*>(end_);
        return ParseNoError;
    }

    // A comment, position on its '!'; the search for "-->" starts there, so "<!-->" is whole.
    int32_t Comment() {
        char* close = FindSequence(position, end_, "-->");
        if (!close) return ParseUnterminatedComment;
        position = close + 3;
        return ParseNoError;
    }

    KLXQV_ALWAYS_INLINE int32_t EndTag() {
        ++position;
        // The usual end tag: the innermost open element's name, then '>', compared by the length
        // its start tag had; the name holds only name bytes, so a scan would stop at that '>' too.
        if (level_ > 0) {
            uint32_t length = openLength_[level_ - 1];
            if (uint32_t(end_ - position) > length && position[length] == '>' &&
                SameBytes(position, open_[level_ - 1]->name, length)) {
                position[length] = '\0';
                position += length + 1;
                CloseElement(open_[--level_]);
                return level_ == 0 ? RootComplete : ParseNoError;
            }
        }
        const char* name = position;
        if (ScanNameAt(position) != '>') return ParseUnterminatedTag;
        ++position;
        if (level_ == 0) return ParseUnexpectedEndTag;
        XmlElement* closed = open_[--level_];
        if (std::strcmp(name, closed->name) != 0) return ParseMismatchedEndTag;
        CloseElement(closed);
        return level_ == 0 ? RootComplete : ParseNoError;
    }

    // An element whose content was empty gets a null text.
    static void CloseElement(XmlElement* closed) {
        if (closed->text && closed->text[0] == '\0') closed->text = nullptr;
    }

    // A start tag, position on its name: the name, the attributes, then "/>" or '>'. A tag that
    // follows one with several attributes is read from the masks as far as they allow.
    KLXQV_ALWAYS_INLINE int32_t StartTag() {
        element->name = position;
        char stop;
        int32_t error = Reading != TagsByteWise && manyAttributes_ && end_ - position >= 64 ? TagFromMasks(stop)
                                                                                            : TagByteWise(stop);
        if (error != ParseNoError) return error;
        manyAttributes_ = element->attributes && element->attributes->next;
        bool content;
        if (stop == '\0') return ParseUnterminatedTag;
        if (stop == '/') {
            if (position[1] != '>') return ParseInvalidTagSyntax;
            position += 2;
            content = false;
        } else {
            ++position;
            element->text = position;
            content = true;
        }
        return PlaceElement(content);
    }

    // The name and the attributes byte by byte; `stop` becomes the byte that ends them ('/', '>'
    // or NUL).
    KLXQV_ALWAYS_INLINE int32_t TagByteWise(char& stop) {
        char* cut;
        stop = ScanNameAt(position, cut);
        nameLength_ = uint32_t(cut - element->name);
        return Attributes(stop);
    }

    // The name and the attributes from the masks, the rest of the tag byte by byte from where
    // they hand it back.
    int32_t TagFromMasks(char& stop) {
        AttributeRun run = ReadTagFromMasks<Reading>(document_, position, end_, attribute, link_, supply_);
        if (run.scan == TagNotRead) return TagByteWise(stop);
        nameLength_ = uint32_t(run.cut - element->name);
        position = run.position;
        attribute = run.attribute;
        link_ = run.link;
        supply_ = run.supply;
        if (run.scan == AttributesNoMemory) return ParseMemoryError;
        stop = run.scan == TagNameOnly ? run.stop : *position;
        return run.scan == AttributesDone ? int32_t(ParseNoError) : Attributes(stop);
    }

    // The attributes of a start tag byte by byte, position on the first one's name; `stop`
    // becomes the byte that ends them ('/', '>' or NUL).
    KLXQV_ALWAYS_INLINE int32_t Attributes(char& stop) {
        while (!IsTagEnd(stop)) {
            int32_t error = Attribute(stop);
            if (error != ParseNoError) return error;
        }
        return ParseNoError;
    }

    // One attribute read byte by byte: name, '=' (whitespace around it allowed), a quoted value;
    // then the gap to the next byte that is not whitespace or a byte of 0x80 and above.
    KLXQV_ALWAYS_INLINE int32_t Attribute(char& stop) {
        attribute->name = position;
        if (ScanNameAt(position) != '=') return ParseUnterminatedAttribute;
        ++position;
        while (IsSpace(*position)) ++position;
        char quote = *position;
        if (!IsQuote(quote)) return ParseMissingAttributeValue;
        ++position;
        attribute->value = position;
        // A short value byte by byte (see ShortValueBytes); a longer one, or one with the other
        // quote or an '&', goes on from where that stopped, unshifted as yet.
        char* p = position;
        for (int i = 0; i < ShortValueBytes && !IsValueStop(*p); ++i) ++p;
        if (*p == quote) {
            *p = '\0';
            position = p + 1;
        } else {
            position = p;
            char* valueOut = position;
            if (!ScanRun(position, valueOut, end_, quote)) return ParseUnterminatedAttribute;
        }
        *link_ = attribute;
        link_ = &attribute->next;
        attribute = TakeAttribute(document_, supply_);
        if (!attribute) return ParseMemoryError;
        while (*position != '\0' && static_cast<signed char>(*position) <= 0x20) ++position;
        stop = *position;
        return ParseNoError;
    }

    // Links the pending element after its previous sibling or under its parent, opens a level
    // for its content, and takes the next pending element.
    KLXQV_ALWAYS_INLINE int32_t PlaceElement(bool content) {
        XmlElement* placed = element;
        element = nullptr;  // linked now; no longer pending
        if (open_[level_]) {
            open_[level_]->nextSibling = placed;
            placed->parent = open_[level_]->parent;
        } else if (level_ > 0) {
            open_[level_ - 1]->firstChild = placed;
            placed->parent = open_[level_ - 1];
        }
        open_[level_] = placed;
        if (content) {
            if (level_ >= XmlMaxDepth - 1) return ParseTooDeep;
            openLength_[level_] = nameLength_;
            open_[++level_] = nullptr;
        }
        element = TakeElement(document_, supply_);
        if (!element) return ParseMemoryError;
        link_ = &element->attributes;
        return !content && level_ == 0 ? RootComplete : ParseNoError;
    }

    XmlDocument& document_;
    const char* end_;     // the copy's terminating NUL
    XmlElement** open_;   // the open elements, one per level; open_[level_] the previous sibling
    RecordSupply supply_;
    XmlAttribute** link_;  // where the next attribute is linked
    uint32_t nameLength_ = 0;  // of the start tag being read
    uint32_t openLength_[XmlMaxDepth];  // the name lengths of the open elements
    int level_ = 0;
    bool manyAttributes_ = false;  // the last start tag had two or more
};

// What a run of the parse leaves: its code, where it stopped, the pending records and the root.
struct RunOutcome {
    int32_t error;
    char* position;
    XmlElement* element;
    XmlAttribute* attribute;
    XmlElement* root;
};

// The parse of the text from `text` to `end`, its NUL, with the given pending records. The open
// elements are a table of this frame, which the text cannot alias.
template <TagReading Reading>
__attribute__((always_inline)) inline RunOutcome RunParse(XmlDocument& document, char* text, const char* end,
                                                         XmlElement* element, XmlAttribute* attribute) {
    XmlElement* open[XmlMaxDepth] = {};
    ParseRun<Reading> run(document, text, end, open, element, attribute);
    int32_t error = run.Run();
    return RunOutcome{error, run.position, run.element, run.attribute, open[0]};
}

#if defined(KLXQV_WIDE_MASKS)
// The whole parse built for processors with 32-byte reads: the tag reading inlined into it
// (flattened, as the reads are inlined only where the target allows them).
__attribute__((noinline, flatten, target("avx2,bmi"))) RunOutcome RunParseWide(XmlDocument& document, char* text,
                                                                             const char* end, XmlElement* element,
                                                                             XmlAttribute* attribute) {
    return RunParse<TagsFromWideMasks>(document, text, end, element, attribute);
}
#endif

// The parse with the reading this processor gets: 32-byte reads where the platform layer allows
// them, 16-byte reads on other x86 processors, none on a target without vector reads.
__attribute__((noinline)) RunOutcome RunParseHere(XmlDocument& document, char* text, const char* end,
                                                  XmlElement* element, XmlAttribute* attribute) {
#if defined(KLXQV_WIDE_MASKS)
    if (Platform::HasWideVectors()) return RunParseWide(document, text, end, element, attribute);
#endif
#if defined(__SSE2__)
    return RunParse<TagsFromNarrowMasks>(document, text, end, element, attribute);
#else
    return RunParse<TagsByteWise>(document, text, end, element, attribute);
#endif
}

// ---- Entry points ----

// The longest text a document holds: its offsets and block sizes are 32-bit.
constexpr size_t MaxTextLength = 0xFFFFFC00u;

// Slices in which a counted text is copied and a file is read: each is searched for a NUL while
// it is still in the cache.
constexpr size_t Slice = size_t(64) << 10;

// The parse core, on the document's text buffer holding the text with its NUL at `length`.
bool ParseBuffer(XmlDocument& document, char* buffer, size_t length, bool layout) {
#if defined(KLXQV_ASAN)
    // The text block is larger than the text; under the address sanitizer everything after the
    // copy's terminating NUL is made unreadable for the parse, so that a read past it is caught.
    char* blockEnd = document.stringPool->Data() + document.stringPool->capacity;
    ASAN_POISON_MEMORY_REGION(buffer + length + 1, size_t(blockEnd - (buffer + length + 1)));
#endif
    XmlElement* element = document.AllocElement();
    XmlAttribute* attribute = element ? document.AllocAttribute() : nullptr;
    document.count = 0;
    int32_t error = ParseNoError;
    char* position = nullptr;
    char* text = nullptr;
    XmlElement* root = nullptr;
    if (!element || !attribute) {
        error = ParseMemoryError;
    } else if (!document.stringPool || document.stringPool->used == 0) {
        error = ParseIncomplete;
    } else {
        text = buffer;
        const char* end = text + length;
        if (layout) document.formatFlags = SniffBuffer(text, end);
        RunOutcome run = RunParseHere(document, text, end, element, attribute);
        error = run.error;
        position = run.position;
        element = run.element;
        attribute = run.attribute;
        root = run.root;
    }

    if (error != ParseNoError) {
        document.count = text ? uint32_t(position - text) : 0;
        document.parseErrorCode = error;
        document.root = nullptr;
    } else {
        document.root = root;
        document.root->parent = nullptr;
    }
    if (element) document.FreeElement(element);
    if (attribute) document.FreeAttribute(attribute);
#if defined(KLXQV_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(buffer + length + 1, size_t(blockEnd - (buffer + length + 1)));
#endif
    return error == ParseNoError;
}

// The document's text buffer for `length` bytes (PrepareText); null with the memory code set
// when it was not had, or when the text is longer than a document can hold (then the document
// is cleared first, as a parse always clears it).
char* PrepareBuffer(XmlDocument& document, uint64_t length) {
    if (length > MaxTextLength) {
        document.Clear();
        document.parseErrorCode = ParseMemoryError;
        return nullptr;
    }
    char* buffer = document.PrepareText(uint32_t(length) + 1);
    if (!buffer) document.parseErrorCode = ParseMemoryError;
    return buffer;
}

#if defined(KLXQV_WIDE_MASKS)
// The blocks of 128 bytes at the start of `from` copied while they hold no NUL, each one tested
// as it is copied (the least of its bytes is zero for a NUL): one pass over the text where a copy
// and a search for the NUL would be two. Returns how many bytes were copied; the block with a NUL
// is copied too.
__attribute__((target("avx2"))) size_t CopyBlocksWithoutNul(char* to, const char* from, size_t length) {
    size_t done = 0;
    while (length - done >= 128) {
        const __m256i* in = reinterpret_cast<const __m256i*>(from + done);
        __m256i* out = reinterpret_cast<__m256i*>(to + done);
        __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
        __m256i c = _mm256_loadu_si256(in + 2), d = _mm256_loadu_si256(in + 3);
        _mm256_storeu_si256(out, a);
        _mm256_storeu_si256(out + 1, b);
        _mm256_storeu_si256(out + 2, c);
        _mm256_storeu_si256(out + 3, d);
        __m256i least = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256()))) break;
        done += 128;
    }
    return done;
}
#endif

// Copies `length` bytes up to the first NUL among them; returns how many were copied.
size_t CopyUntilNul(char* to, const char* from, size_t length) {
    size_t done = 0;
#if defined(KLXQV_WIDE_MASKS)
    if (Platform::HasWideVectors()) done = CopyBlocksWithoutNul(to, from, length);
#endif
    while (done < length) {
        size_t n = length - done < Slice ? length - done : Slice;
        std::memcpy(to + done, from + done, n);
        const void* nul = std::memchr(to + done, '\0', n);
        if (nul) return size_t(static_cast<const char*>(nul) - to);
        done += n;
    }
    return done;
}

// How the end of a text is found: after the given length (Parse of a NUL-terminated text,
// whose length was counted), or at the first NUL within it (a counted buffer or a file).
enum TextEnd : bool { EndsAtLength = false, EndsAtNul = true };

// Copies the text into a new text buffer of the document and parses it.
bool ParseCopy(XmlDocument& document, const char* source, size_t length, TextEnd rule, bool layout) {
    if (!source) {
        source = "";
        length = 0;
    }
    char* buffer = PrepareBuffer(document, length);
    if (!buffer) return false;
    if (rule == EndsAtNul) {
        length = CopyUntilNul(buffer, source, length);
        buffer[length + 1] = '\0';  // the copy ends in two NULs, wherever the first one stood
    } else {
        std::memcpy(buffer, source, length);
    }
    buffer[length] = '\0';
    return ParseBuffer(document, buffer, length, layout);
}

bool FileNotRead(XmlDocument& document) {
    document.Clear();
    document.count = 0;
    document.parseErrorCode = ParseFileNotRead;
    return false;
}

// The rest of a file whose size was not known, or which grew while it was read, read into a
// growing block of its own after the `haveLength` bytes at `have` (which hold no NUL), a slice
// at a time up to its end or its first NUL; then that copy is parsed.
bool ParseGrowingFile(XmlDocument& document, Platform::ReadableFile& file, const char* have, size_t haveLength) {
    size_t capacity = haveLength < Slice ? Slice : haveLength * 2;
    size_t length = haveLength;
    char* block = static_cast<char*>(Platform::LocalAlloc(Platform::LocalFixed, capacity));
    if (block && haveLength) std::memcpy(block, have, haveLength);
    for (;;) {
        if (block && length == capacity) {
            // Past the longest text a document holds, the text is refused like a block.
            char* grown = nullptr;
            if (capacity <= MaxTextLength) {
                capacity = capacity > MaxTextLength / 2 ? MaxTextLength + 1 : capacity * 2;
                grown = static_cast<char*>(Platform::LocalAlloc(Platform::LocalFixed, capacity));
            }
            if (grown) std::memcpy(grown, block, length);
            Platform::LocalFree(block);
            block = grown;
        }
        if (!block) {
            document.Clear();
            document.parseErrorCode = ParseMemoryError;
            return false;
        }
        size_t want = capacity - length < Slice ? capacity - length : Slice;
        long long n = Platform::ReadFromFile(file, block + length, want);
        if (n < 0) {
            Platform::LocalFree(block);
            return FileNotRead(document);
        }
        if (n == 0) break;
        // The text ends at a NUL: nothing after it is read (a device of endless zeros included).
        const void* nul = std::memchr(block + length, '\0', size_t(n));
        if (nul) {
            length = size_t(static_cast<const char*>(nul) - block);
            break;
        }
        length += size_t(n);
    }
    bool ok = ParseCopy(document, block, length, EndsAtLength, true);
    Platform::LocalFree(block);
    return ok;
}

// A regular file of known size, read straight into the document's text buffer a slice at a
// time, each slice searched for a NUL while it is still in the cache. A file that shrank while
// it was read is parsed as it was read; one that grew is read on to its end.
bool ParseSizedFile(XmlDocument& document, Platform::ReadableFile& file) {
    char* buffer = PrepareBuffer(document, file.size);
    if (!buffer) return false;
    size_t size = size_t(file.size);
    size_t length = 0;
    for (bool nul = false; length < size && !nul;) {
        size_t want = size - length < Slice ? size - length : Slice;
        long long n = Platform::ReadFromFile(file, buffer + length, want);
        if (n < 0) return FileNotRead(document);
        if (n == 0) break;
        const void* at = std::memchr(buffer + length, '\0', size_t(n));
        nul = at != nullptr;
        length = nul ? size_t(static_cast<const char*>(at) - buffer) : length + size_t(n);
        if (nul || length < size) continue;
        // Read to the stated size: one more byte tells whether the file grew meanwhile. The
        // buffer has room for it before its last NUL.
        long long more = Platform::ReadFromFile(file, buffer + size, 1);
        if (more < 0) return FileNotRead(document);
        if (more == 1) return ParseGrowingFile(document, file, buffer, size + 1);
    }
    buffer[length] = '\0';
    buffer[length + 1] = '\0';
    return ParseBuffer(document, buffer, length, true);
}

}  // namespace

const char* XmlDocument::ParseError() const {
    uint32_t code = uint32_t(parseErrorCode);
    if (code < sizeof ParseErrorMessages / sizeof ParseErrorMessages[0] && ParseErrorMessages[code])
        return ParseErrorMessages[code];
    return "Unknown error";
}

char XmlDocument::ScanText(char*& position, char terminator) {
    char* end = position + std::strlen(position);
    char* out = position;
    return ScanRun(position, out, end, terminator);
}

char XmlDocument::ScanName(char*& position) { return ScanNameAt(position); }

void XmlDocument::SniffFormat(const char* text) {
    formatFlags = SniffLayout(text, [](const unsigned char* p) {
        return p + std::strcspn(reinterpret_cast<const char*>(p), "<\n");
    });
}

bool XmlDocument::Parse(const char* text) {
    return ParseCopy(*this, text, text ? std::strlen(text) : 0, EndsAtLength, true);
}

bool XmlDocument::Parse(const char* text, size_t length) { return ParseCopy(*this, text, length, EndsAtNul, true); }

bool XmlDocument::ParseWithoutLayout(const char* text, size_t length) {
    return ParseCopy(*this, text, length, EndsAtNul, false);
}

bool XmlDocument::ParseFile(const char* path) {
    Platform::ReadableFile file;
    if (!path || !Platform::OpenFileForReading(path, file)) return FileNotRead(*this);
    bool ok = file.sized ? ParseSizedFile(*this, file) : ParseGrowingFile(*this, file, nullptr, 0);
    Platform::CloseFile(file);
    return ok;
}

}  // namespace klxqv
