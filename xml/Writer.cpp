// The two-pass writer: the tree walk runs once to measure and once to copy into a block of
// exactly the measured size. Both passes hand every piece to the document's sink; for the two
// built-in sinks the walk is instantiated with the sink's work inlined, so the pieces reach
// the count or the block without an indirect call each. Any other sink is called as it is.
#include <cstring>

#include "platform/Platform.h"
#include "platform/Processor.h"
#include "xml/XmlDocument.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// On x86-64 long strings are also measured and copied 32 bytes at a time where the processor
// has AVX2 (Platform::HasWideVectors).
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KLXQV_WIDE_WRITER 1
#endif

namespace klxqv {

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

// The bytes WriteEscaped replaces, with the NUL that ends every string, and how many bytes
// each replacement adds to the byte it replaces ('<' adds 3 unless a CDATA section starts).
// The replacements, each padded to eight bytes so that one can be stored with a fixed size.
const char Replacements[5][8] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};

struct EscapeTable {
    bool stop[256];
    uint8_t extra[256];
    uint8_t replacement[256];  // the index in Replacements
};

constexpr EscapeTable MakeEscapeTable() {
    EscapeTable table{};
    table.stop[0] = true;
    const char bytes[] = {'&', '<', '>', '"', '\''};
    for (uint8_t i = 0; i < 5; ++i) {
        uint8_t c = uint8_t(bytes[i]);
        table.stop[c] = true;
        table.replacement[c] = i;
    }
    table.extra[uint8_t('&')] = 4;
    table.extra[uint8_t('<')] = 3;
    table.extra[uint8_t('>')] = 3;
    table.extra[uint8_t('"')] = 5;
    table.extra[uint8_t('\'')] = 5;
    return table;
}

const EscapeTable Escape = MakeEscapeTable();

// The replacement of an escaped byte other than the NUL.
inline const char* Replacement(unsigned char c) { return Replacements[Escape.replacement[c]]; }

// Strings shorter than this are scanned a byte at a time; longer ones are measured once with
// strlen and then scanned a vector at a time. Most names and values are short, and for them a
// byte loop costs less than the calls.
enum : int { ShortString = 16 };

inline bool StartsWith(const char* p, const char* prefix) {
    while (*prefix && *p == *prefix) {
        ++p;
        ++prefix;
    }
    return *prefix == '\0';
}

// The CDATA sections of one string that pass unchanged. Texts keep theirs, as the parser does.
// Attribute values keep none: the parser reads no sections inside a value, so a kept section
// would be read back without its entities decoded, or cut at a quote inside it.
struct CDataSections {
    bool possible;  // cleared once no "]]>" is left: no later section can close either

    // p is on a '<': the end of the section that starts there ("]]>" included, searched from
    // the delimiter's last '['), or null when there is none and the '<' is escaped.
    const char* End(const char* p) {
        return End(p, [](const char* from) { return std::strstr(from, "]]>"); });
    }
    // The same with the "]]>" found by `findClose` (as strstr finds it, from the position given).
    template <class FindClose>
    const char* End(const char* p, FindClose findClose) {
        if (!possible || !StartsWith(p, "<![CDATA[")) return nullptr;
        const char* close = findClose(p + 8);
        if (!close) {
            possible = false;
            return nullptr;
        }
        return close + 3;
    }
};

enum CDataRule : bool { EscapeCData = false, KeepCData = true };

// The kept CDATA section from p (a '<') up to `after`, copied to o whole: true, with both
// positions after it; false when none starts there (`after` null).
inline bool CopySectionUpTo(const char*& p, char*& o, const char* after) {
    if (!after) return false;
    std::memcpy(o, p, size_t(after - p));
    o += after - p;
    p = after;
    return true;
}

// The kept CDATA section that starts at p, as CopySectionUpTo copies it.
inline bool CopySection(const char*& p, char*& o, CDataSections& cdata) { return CopySectionUpTo(p, o, cdata.End(p)); }

inline size_t StringLength(const char* s) {
    for (int i = 0; i < ShortString; ++i) {
        if (!s[i]) return size_t(i);
    }
    return ShortString + std::strlen(s + ShortString);
}

// Where strings may be read sixteen bytes at a time: the bytes in use of the document's
// largest string block, less its last fifteen, so that such a read stays inside the block.
// After a parse that block holds the text copy, so nearly every name, value and text lies in
// it; any other string is read a byte at a time.
struct ReadWindow {
    uintptr_t begin = 0;
    uintptr_t size = 0;  // start addresses from begin up to begin + size qualify

    explicit ReadWindow(const XmlDocument* document) {
        const PoolBlock* largest = nullptr;
        for (const PoolBlock* block = document ? document->stringPool : nullptr; block; block = block->next) {
            if (!largest || block->used > largest->used) largest = block;
        }
        if (largest && largest->used >= 16) {
            begin = reinterpret_cast<uintptr_t>(largest + 1);
            size = largest->used - 15;
        }
    }
    bool Holds(const char* p) const { return reinterpret_cast<uintptr_t>(p) - begin < size; }
    // Where 32 bytes may be read.
    bool HoldsWide(const char* p) const { return reinterpret_cast<uintptr_t>(p) - begin + 16 < size; }
};

// The strings of a parsed document lie in its text block in document order, and both walks
// read them at about the pace memory brings them in. At each element the walk asks for the bytes
// a fixed distance past its name, so that they are in cache when it gets there: on the short
// strings of an attribute-heavy document the processor's own prefetching falls behind. (The
// records, read in the order they were made, need no such help.)
enum : uintptr_t { ReadAhead = 2048 };

KLXQV_ALWAYS_INLINE inline void ReadAheadOf(const char* s) {
#if defined(__GNUC__)
    if (s) __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(s) + ReadAhead));
#endif
}

#if defined(__SSE2__)
// Measures the string at p sixteen bytes at a time while the reads stay in the window: its
// length plus the bytes its replacements add. Stops before a block that lies outside the window
// or, in a text, holds a '<' that opens a CDATA section, and leaves p there; true when the
// string's end was reached.
inline bool MeasureBlocks(const char*& p, const ReadWindow& window, uint64_t& length, CDataRule rule) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i extras = zero;
    uint64_t n = 0;
    bool ended = false;
    // A block without the NUL advances by a constant sixteen, so that the next read never waits
    // for this one's compares: only the last block of the string is cut to its length.
    while (window.Holds(p)) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        uint32_t nul = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        uint32_t count = nul ? uint32_t(__builtin_ctz(nul)) : 16u;
        __m128i less = _mm_cmpeq_epi8(v, _mm_set1_epi8('<'));
        if (rule == KeepCData) {
            // A '<' that opens a CDATA section is left to the byte loop; any other is escaped.
            uint32_t opens = uint32_t(_mm_movemask_epi8(less)) & ((1u << count) - 1);
            bool section = false;
            for (; opens && !section; opens &= opens - 1) section = StartsWith(p + __builtin_ctz(opens), "<![CDATA[");
            if (section) break;
        }
        __m128i w = _mm_or_si128(
            _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), less), _mm_set1_epi8(3)),
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_set1_epi8(4)),
                         _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))),
                                       _mm_set1_epi8(5))));
        if (nul) {
            w = _mm_and_si128(w, _mm_cmpgt_epi8(_mm_set1_epi8(char(count)), lanes));
            extras = _mm_add_epi64(extras, _mm_sad_epu8(w, zero));
            n += count;
            p += count;
            ended = true;
            break;
        }
        extras = _mm_add_epi64(extras, _mm_sad_epu8(w, zero));
        n += 16;
        p += 16;
    }
    length += n + uint64_t(_mm_cvtsi128_si32(extras)) + uint64_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(extras, extras)));
    return ended;
}

// The lanes of v that hold a byte WriteEscaped replaces: & < > " '.
inline uint32_t EscapeMask(__m128i v) {
    // '&' and '\'' differ only in bit 0, '<' and '>' only in bit 1.
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8('\'')),
                               _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>')),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    return uint32_t(_mm_movemask_epi8(hit));
}

// The length of a string that ends within the sixteen readable bytes at p, or -1.
inline int ShortLength(const char* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    uint32_t zero = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return zero ? __builtin_ctz(zero) : -1;
}
#endif

// After a block of the copying loops was stored whole: moves both positions to its first byte
// to replace, `at` bytes on, and stores that byte's replacement over the rest (eight bytes, the
// replacement padded). False, with the positions on that byte, when it must go the byte way: a
// '<' that opens a kept CDATA section, or too near the block's end for the eight bytes (the
// limit leaves sixteen after it).
inline bool StoreReplacement(char*& o, const char*& s, int at, const char* storeLimit, CDataRule rule) {
    o += at;
    s += at;
    unsigned char c = uint8_t(*s);
    if (o > storeLimit + 8 || (c == '<' && rule == KeepCData && StartsWith(s, "<![CDATA["))) return false;
    std::memcpy(o, Replacement(c), 8);
    o += 1u + Escape.extra[c];
    ++s;
    return true;
}

#if defined(KLXQV_WIDE_WRITER)
// ---- The 32-byte forms ----
//
// Where the processor has AVX2 (and BMI1, which comes with it) both passes run walks compiled
// for it: the measuring pass a walk of its own that knows only sizes (MeasureTreeWide), the
// copying pass the common walk with the 32-byte output (WriteTreeWide). A string's stops are
// found with one table look-up a read, and short strings are measured or stored from one or a
// few reads. Chosen once per process: a global read once per write, which before it is
// initialised (a write from another library's start-up) reads false, so that the 16-byte forms
// run, with the same result.
#define KLXQV_WIDE_TARGET __attribute__((target("avx2,bmi")))
#define KLXQV_WIDE_INLINE __attribute__((target("avx2,bmi"))) inline

const bool WideWriter = Platform::HasWideVectors();

// The NUL and the five bytes WriteEscaped replaces have different low halves (NUL 0, '"' 2,
// '&' 6, '\'' 7, '<' C, '>' E): a byte is one of them exactly when the `stops` byte of its low
// half equals it (a byte of 0x80 and above looks up 0, which it is not). `extras` gives, by the
// same low half, how many bytes its replacement adds.
struct StopTables {
    __m256i stops;
    __m256i extras;
};

KLXQV_WIDE_TARGET inline StopTables MakeStopTables() {
    return StopTables{_mm256_setr_epi8(0, 0, '"', 0, 0, 0, '&', '\'', 0, 0, 0, 0, '<', 0, '>', 0, 0, 0, '"', 0, 0, 0,
                                       '&', '\'', 0, 0, 0, 0, '<', 0, '>', 0),
                      _mm256_setr_epi8(0, 0, 5, 0, 0, 0, 4, 5, 0, 0, 0, 0, 3, 0, 3, 0, 0, 0, 5, 0, 0, 0, 4, 5, 0, 0,
                                       0, 0, 3, 0, 3, 0)};
}

KLXQV_WIDE_TARGET inline __m256i Load32(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
KLXQV_WIDE_TARGET inline void Store32(char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
KLXQV_WIDE_TARGET inline uint32_t LanesOf(__m256i lanes) { return uint32_t(_mm256_movemask_epi8(lanes)); }
// The sixteen-byte forms, for the copying pass: its short strings are read and stored sixteen
// bytes at a time (measured faster than 32, whose reads and stores cross cache lines twice as
// often).
KLXQV_WIDE_TARGET inline __m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KLXQV_WIDE_TARGET inline void Store16(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// The lanes of v that hold the NUL; those that hold the NUL or a byte to replace.
KLXQV_WIDE_TARGET inline uint32_t NulLanes(__m128i v) {
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}
KLXQV_WIDE_TARGET inline uint32_t NulLanes(__m256i v) { return LanesOf(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())); }
KLXQV_WIDE_TARGET inline __m256i StopLanes(__m256i v, const StopTables& t) {
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(t.stops, v), v);
}
KLXQV_WIDE_TARGET inline uint32_t StopLanes(__m128i v, const StopTables& t) {
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_shuffle_epi8(_mm256_castsi256_si128(t.stops), v), v)));
}
// Whether the first stop of the lanes `stops` is the NUL: the string ends there with nothing to
// replace before it.
KLXQV_WIDE_TARGET inline bool EndsPlain(uint32_t stops, uint32_t nul) { return (nul & _blsi_u32(stops)) != 0; }

// The bytes the replacements of the lanes below `limit` add, summed per 8 lanes.
KLXQV_WIDE_TARGET inline __m256i ExtrasBelow(__m256i v, __m256i stops, const StopTables& t, uint32_t limit) {
    const __m256i lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i below = _mm256_cmpgt_epi8(_mm256_set1_epi8(char(limit)), lanes);
    __m256i extras = _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(t.extras, v), stops), below);
    return _mm256_sad_epu8(extras, _mm256_setzero_si256());
}

// The extra bytes of the replacements in v, by lane.
KLXQV_WIDE_TARGET inline __m256i ExtrasOf(__m256i v, const StopTables& t) {
    return _mm256_and_si256(_mm256_shuffle_epi8(t.extras, v), StopLanes(v, t));
}

// The sum of the four 64-bit lanes of `extras` (as ExtrasBelow sums them).
KLXQV_WIDE_TARGET inline uint64_t SumOfLanes(__m256i extras) {
    __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(extras), _mm256_extracti128_si256(extras, 1));
    return uint64_t(_mm_cvtsi128_si64(_mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum))));
}

// What the measuring rounds saw of the long strings: their bytes and the bytes their
// replacements add. The copying pass takes the rounds that go without a branch on each stop
// (CopyRoundWide) where stops are dense enough to pay for them: more than one extra byte in 128,
// about one stop in 500 bytes (measured break-even on texts with stops at random places).
struct LongStrings {
    uint64_t bytes = 0;
    uint64_t extras = 0;
    bool DenseStops() const { return extras * 128 > bytes; }
};

// The first "]]>" from `from` on, before the string's NUL, or null: 32 places a read while the
// window holds the reads (a section's close is searched once in each pass), then strstr.
KLXQV_WIDE_TARGET const char* FindSectionCloseWide(const char* from, const ReadWindow& window) {
    const __m256i bracket = _mm256_set1_epi8(']'), greater = _mm256_set1_epi8('>');
    const char* q = from;
    for (; window.HoldsWide(q + 2); q += 32) {
        __m256i v = Load32(q);
        __m256i closes = _mm256_and_si256(_mm256_cmpeq_epi8(v, bracket), _mm256_cmpeq_epi8(Load32(q + 1), bracket));
        uint32_t hits = LanesOf(_mm256_and_si256(closes, _mm256_cmpeq_epi8(Load32(q + 2), greater)));
        uint32_t nul = NulLanes(v);
        // A close that starts before the NUL ends before it too: none of its bytes is the NUL.
        hits &= _blsi_u32(nul) - 1;
        if (hits) return q + _tzcnt_u32(hits);
        if (nul) return nullptr;
    }
    return std::strstr(q, "]]>");
}

// The kept CDATA section that starts at p, as CDataSections::End gives it.
KLXQV_WIDE_INLINE const char* SectionEndWide(CDataSections& cdata, const char* p, const ReadWindow& window) {
    return cdata.End(p, [&window](const char* from) { return FindSectionCloseWide(from, window); });
}

// The escaped length of the string at s, 32 bytes a read while the reads stay in the window,
// a kept CDATA section taken whole: adds it to `length` and returns true at the string's end,
// or adds what it read and returns false with s where the window ends. While neither half
// holds the NUL or a "<!" that might open a section, 64 bytes a round without a branch on
// their bytes to replace: their extras are summed whatever they are.
KLXQV_WIDE_TARGET KLXQV_ALWAYS_INLINE inline bool MeasureRunsWide(const char*& s, const ReadWindow& window,
                                                                uint64_t& length, CDataSections& cdata,
                                                                LongStrings& seen) {
    const StopTables t = MakeStopTables();
    const __m256i zero = _mm256_setzero_si256();
    // What ends a round besides the NUL: a "<!" that may open a section ('<' a lane, '!' the
    // next), where sections are kept.
    const __m256i less = _mm256_set1_epi8(cdata.possible ? '<' : 0), bang = _mm256_set1_epi8('!');
    __m256i extras = zero;
    const char* p = s;
    bool ended = false;
    while (window.HoldsWide(p)) {
        if (window.HoldsWide(p + 40)) {
            __m256i a = Load32(p), b = Load32(p + 32);
            __m256i opensA = _mm256_and_si256(_mm256_cmpeq_epi8(a, less), _mm256_cmpeq_epi8(Load32(p + 1), bang));
            __m256i opensB = _mm256_and_si256(_mm256_cmpeq_epi8(b, less), _mm256_cmpeq_epi8(Load32(p + 33), bang));
            __m256i nulA = _mm256_cmpeq_epi8(a, zero), nulB = _mm256_cmpeq_epi8(b, zero);
            __m256i stop = _mm256_or_si256(_mm256_or_si256(nulA, nulB), _mm256_or_si256(opensA, opensB));
            if (_mm256_testz_si256(stop, stop)) {
                // At most 5 + 5 a lane: the sum of absolute differences adds eight lanes at once.
                __m256i e = _mm256_add_epi8(ExtrasOf(a, t), ExtrasOf(b, t));
                extras = _mm256_add_epi64(extras, _mm256_sad_epu8(e, zero));
                p += 64;
                continue;
            }
            // The string's end in this round with no section before it: the extras below it.
            uint64_t nul = LanesOf(nulA) | uint64_t(LanesOf(nulB)) << 32;
            uint64_t opens = LanesOf(opensA) | uint64_t(LanesOf(opensB)) << 32;
            if (nul && !(opens & (_blsi_u64(nul) - 1))) {
                uint32_t at = uint32_t(_tzcnt_u64(nul));
                extras = _mm256_add_epi64(extras, ExtrasBelow(a, StopLanes(a, t), t, at < 32 ? at : 32));
                extras = _mm256_add_epi64(extras, ExtrasBelow(b, StopLanes(b, t), t, at > 32 ? at - 32 : 0));
                p += at;
                ended = true;
                break;
            }
        }
        __m256i v = Load32(p);
        __m256i stops = StopLanes(v, t);
        if (_mm256_testz_si256(stops, stops)) {
            p += 32;
            continue;
        }
        uint32_t nul = NulLanes(v);
        if (cdata.possible) {
            // A '<' before the NUL may open a section, which is taken whole.
            uint32_t opens = LanesOf(_mm256_cmpeq_epi8(v, less)) & (_blsi_u32(nul) - 1);
            const char* after = nullptr;
            uint32_t at = 0;
            for (; opens && !after; opens &= opens - 1) {
                at = _tzcnt_u32(opens);
                after = SectionEndWide(cdata, p + at, window);
            }
            if (after) {
                extras = _mm256_add_epi64(extras, ExtrasBelow(v, stops, t, at));
                p = after;
                continue;
            }
        }
        if (nul) {
            uint32_t at = _tzcnt_u32(nul);
            extras = _mm256_add_epi64(extras, ExtrasBelow(v, stops, t, at));
            p += at;
            ended = true;
            break;
        }
        extras = _mm256_add_epi64(extras, ExtrasBelow(v, stops, t, 32));
        p += 32;
    }
    uint64_t added = SumOfLanes(extras);
    length += uint64_t(p - s) + added;
    seen.bytes += uint64_t(p - s);
    seen.extras += added;
    s = p;
    return ended;
}

// The byte to replace at s[at], whose output place lies `shift` bytes on from o + at: its
// replacement (eight bytes, padded), then the string's next 64 bytes after it read anew and
// stored `extra` bytes further on, the bytes the replacement adds. What is stored past the
// replacement's end is overwritten by what follows.
KLXQV_WIDE_INLINE void StoreReplacementAndRest(char* o, const char* s, uint64_t at, uint64_t shift, unsigned char c,
                                               uint64_t extra) {
    std::memcpy(o + at + shift, Replacement(c), 8);
    Store32(o + at + 1 + shift + extra, Load32(s + at + 1));
    Store32(o + at + 33 + shift + extra, Load32(s + at + 33));
}

// One round of 64 bytes at p with at most one stop, which is neither the string's NUL nor a '<'
// that may open a kept CDATA section: the bytes are stored whole, the stop's replacement over
// them, then the bytes after the stop again, read anew, after the replacement (without a stop,
// all that lands past the round and is overwritten by what follows). Both positions move on
// without a branch on whether or where the round has a stop, so that a text with a byte to
// replace here and there streams on as one without: a branch on each stop is mispredicted about
// as often as there are stops (measured on the text-heavy document: its copying pass ~12% faster).
// False, with nothing stored, for any other round. Reads at most 130 bytes from p and stores at
// most 134 from o.
KLXQV_WIDE_INLINE bool CopyRoundWide(char*& o, const char*& p, const StopTables& t, const CDataSections& cdata) {
    __m256i a = Load32(p), b = Load32(p + 32);
    uint64_t stops = LanesOf(StopLanes(a, t)) | uint64_t(LanesOf(StopLanes(b, t))) << 32;
    __m256i nul = _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), _mm256_setzero_si256());
    if ((stops & (stops - 1)) || !_mm256_testz_si256(nul, nul)) return false;
    uint64_t at = _tzcnt_u64(stops);  // 64 without a stop
    unsigned char c = uint8_t(p[at]);
    if (c == '<' && p[at + 1] == '!' && cdata.possible) return false;
    uint64_t extra = Escape.extra[c] & (0 - uint64_t(at < 64));  // a mask, not a branch
    Store32(o, a);
    Store32(o + 32, b);
    StoreReplacementAndRest(o, p, at, 0, c, extra);
    o += 64 + extra;
    p += 64;
    return true;
}

// The round at p that holds the string's NUL, with at most one stop before it: stored as
// CopyRoundWide stores a round, both positions moved to the NUL, so that a string's end takes no
// branch on its last bytes. (A kept section that opens here closes before the NUL, and its '>' is
// a second stop.) False, with nothing stored, for any other round. Reads and stores as
// CopyRoundWide.
KLXQV_WIDE_INLINE bool CopyLastRoundWide(char*& o, const char*& p, const StopTables& t) {
    __m256i a = Load32(p), b = Load32(p + 32);
    uint64_t nul = NulLanes(a) | uint64_t(NulLanes(b)) << 32;
    uint64_t stops = (LanesOf(StopLanes(a, t)) | uint64_t(LanesOf(StopLanes(b, t))) << 32) & (_blsi_u64(nul) - 1);
    if (!nul || (stops & (stops - 1))) return false;
    uint64_t at = _tzcnt_u64(stops);  // 64 without a stop before the NUL
    unsigned char c = uint8_t(p[at]);
    uint64_t extra = Escape.extra[c] & (0 - uint64_t(at < 64));
    Store32(o, a);
    Store32(o + 32, b);
    StoreReplacementAndRest(o, p, at, 0, c, extra);
    uint64_t end = _tzcnt_u64(nul);
    o += end + extra;
    p += end;
    return true;
}

// Copies the string at s escaped to o, 32 bytes a read while the reads stay in the window and
// 64 bytes may be stored at o: each block is stored whole, then the output moves to its first
// stop, whose replacement (or kept CDATA section) is stored over the rest. With `rounds`, away
// from the ends of the window and of the output block, rounds of 64 bytes with at most one stop
// go without a branch on it (CopyRoundWide). Returns where the output stands and moves s on; `ended` tells
// whether the string's end was reached.
KLXQV_WIDE_TARGET KLXQV_ALWAYS_INLINE inline char* CopyRunsWide(char* o, const char*& s, const ReadWindow& window,
                                                              const char* storeLimit, bool rounds, CDataSections& cdata,
                                                              bool& ended) {
    const StopTables t = MakeStopTables();
    const char* p = s;
    ended = false;
    while (o < storeLimit && window.HoldsWide(p)) {
        if (rounds && o + 70 < storeLimit && window.HoldsWide(p + 98)) {
            if (CopyRoundWide(o, p, t, cdata)) continue;
            if (CopyLastRoundWide(o, p, t)) {
                ended = true;
                break;
            }
        }
        __m256i v = Load32(p);
        uint32_t stops = LanesOf(StopLanes(v, t));
        Store32(o, v);
        if (!stops) {
            o += 32;
            p += 32;
            continue;
        }
        uint32_t at = _tzcnt_u32(stops);
        o += at;
        p += at;
        unsigned char c = uint8_t(*p);
        if (!c) {
            ended = true;
            break;
        }
        if (c == '<' && CopySectionUpTo(p, o, SectionEndWide(cdata, p, window))) continue;
        std::memcpy(o, Replacement(c), 8);
        o += 1u + Escape.extra[c];
        ++p;
    }
    s = p;
    return o;
}
#endif

// ---- Where the pieces go ----

// The long cases of the two built-in outputs, out of line. They take and return plain values,
// so that the output objects never leave registers in the inlined walk: a byte stored through
// a char pointer could otherwise be the object's own position or total, reloaded each piece.
uint64_t MeasureEscapedLong(const char* s, CDataRule rule, ReadWindow window);
char* CopyEscapedLong(char* o, const char* s, CDataRule rule, ReadWindow window, const char* storeLimit);
char* CopyEscapedRest(char* o, const char* p, CDataSections& cdata);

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

// The measuring pass: only the byte count (64-bit, so that an oversized text is noticed).
struct MeasureOutput {
    // The pieces of an attribute one by one (see the 32-byte outputs).
    bool PutShortAttribute(const XmlAttribute*) { return false; }
    uint64_t total;
    ReadWindow window;
    LineBreaks lines;
    void Put(const char*, size_t n) { total += n; }
    void Put(char) { total += 1; }
    // A line break at a level counts its newline and, with indentation, a byte per level.
    void PutLineBreak(uint32_t level) { total += lines.newline + (lines.indent ? level : 0u); }
    void PutString(const char* s) {
#if defined(__SSE2__)
        if (window.Holds(s)) {
            int n = ShortLength(s);
            if (n >= 0) {
                total += uint32_t(n);
                return;
            }
        }
#endif
        total += StringLength(s);
    }
    // The common case inline: a short string with nothing to replace, from one read.
    void PutEscaped(const char* s, CDataRule rule) {
#if defined(__SSE2__)
        if (window.Holds(s)) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            uint32_t nul = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
            if (nul && !(EscapeMask(v) & ((nul & (0u - nul)) - 1))) {  // none before the first NUL
                total += uint32_t(__builtin_ctz(nul));
                return;
            }
        }
#endif
        total += MeasureEscapedLong(s, rule, window);
    }
};

// The copying pass: straight into the output block.
struct CopyOutput {
    // The pieces of an attribute one by one (see the 32-byte outputs).
    bool PutShortAttribute(const XmlAttribute*) { return false; }
    char* position;
    // Sixteen bytes may be stored from any position before this one (null: never). A short
    // string is then copied with one read and one store; the bytes stored past its end are
    // overwritten by the pieces that follow.
    char* storeLimit;
    ReadWindow window;
    LineBreaks lines;
    void Put(const char* bytes, size_t n) {
        std::memcpy(position, bytes, n);
        position += n;
    }
    void Put(char c) { *position++ = c; }
    void PutLineBreak(uint32_t level) { lines.Put(*this, level); }
    void PutString(const char* s) {
#if defined(__SSE2__)
        if (position < storeLimit && window.Holds(s)) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            uint32_t zero = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
            if (zero) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(position), v);
                position += __builtin_ctz(zero);
                return;
            }
        }
#endif
        char* o = position;
        for (int i = 0; i < ShortString; ++i) {
            char c = s[i];
            if (!c) {
                position = o;
                return;
            }
            *o++ = c;
        }
        size_t n = std::strlen(s + ShortString);
        std::memcpy(o, s + ShortString, n);
        position = o + n;
    }
    // The common case inline: a short string with nothing to replace, one read and one store.
    void PutEscaped(const char* s, CDataRule rule) {
#if defined(__SSE2__)
        if (position < storeLimit && window.Holds(s)) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            uint32_t nul = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
            if (nul && !(EscapeMask(v) & ((nul & (0u - nul)) - 1))) {  // none before the first NUL
                _mm_storeu_si128(reinterpret_cast<__m128i*>(position), v);
                position += __builtin_ctz(nul);
                return;
            }
        }
#endif
        position = CopyEscapedLong(position, s, rule, window, storeLimit);
    }
};

// Any other sink the caller installed.
struct SinkOutput {
    // The pieces of an attribute one by one (see the 32-byte outputs).
    bool PutShortAttribute(const XmlAttribute*) { return false; }
    XmlDocument* document;
    LineBreaks lines;
    void Put(const char* bytes, size_t n) { document->sink(document, bytes, uint32_t(n)); }
    void Put(char c) { document->sink(document, &c, 1); }
    void PutLineBreak(uint32_t level) { lines.Put(*this, level); }
    void PutString(const char* s) { Put(s, std::strlen(s)); }
    void PutEscaped(const char* s, CDataRule rule);
};

// The next byte in [p, end) that WriteEscaped must look at, or end.
inline const char* FindEscapeStop(const char* p, const char* end) {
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
    while (p < end && !Escape.stop[uint8_t(*p)]) ++p;
    return p;
}

// One step of the byte-wise escaping at p, which is not the NUL: the CDATA section that starts
// there (when one does and the string keeps its sections) or the one byte. The measuring step
// adds its length to `total` and returns where the next step starts; the copying step writes it
// (the byte replaced where it must be) and moves both positions on.
inline const char* MeasureStep(const char* p, uint64_t& total, CDataSections& cdata) {
    unsigned char c = uint8_t(*p);
    if (c == '<') {
        if (const char* after = cdata.End(p)) {
            total += uint64_t(after - p);
            return after;
        }
    }
    total += 1u + Escape.extra[c];
    return p + 1;
}

inline void CopyStep(const char*& p, char*& o, CDataSections& cdata) {
    unsigned char c = uint8_t(*p);
    if (c == '<' && CopySection(p, o, cdata)) return;
    size_t length = 1u + Escape.extra[c];
    std::memcpy(o, Replacement(c), length);
    o += length;
    ++p;
}

// The escaped length of [p, end), which holds no NUL: every byte counts one, a replaced byte
// its replacement's length, a CDATA section its own length.
uint64_t MeasureEscapedRange(const char* p, const char* end, CDataSections& cdata) {
    uint64_t total = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the extra bytes of the replacements are summed per lane; a
    // block holding a '<' is left to the byte loop, which knows CDATA sections.
    const __m128i ampersand = _mm_set1_epi8('&'), less = _mm_set1_epi8('<'), greater = _mm_set1_epi8('>');
    const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\'');
    const __m128i four = _mm_set1_epi8(4), three = _mm_set1_epi8(3), five = _mm_set1_epi8(5);
    const __m128i zero = _mm_setzero_si128();
    __m128i extras = zero;
    for (;;) {
        while (end - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, less))) break;
            __m128i w = _mm_or_si128(
                _mm_and_si128(_mm_cmpeq_epi8(v, ampersand), four),
                _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, greater), three),
                             _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, apostrophe)), five)));
            extras = _mm_add_epi64(extras, _mm_sad_epu8(w, zero));
            total += 16;
            p += 16;
        }
        if (end - p < 16) break;
        // A '<' in the next 16 bytes: take them one by one, a CDATA section as a whole.
        const char* stop = p + 16;
        while (p < stop) p = MeasureStep(p, total, cdata);
    }
    total += uint64_t(_mm_cvtsi128_si32(extras)) + uint64_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(extras, extras)));
#endif
    while (p < end) p = MeasureStep(p, total, cdata);
    return total;
}

// The escaped length of the string at p byte by byte while it is short, then a vector at a time.
uint64_t MeasureEscapedRest(const char* p, CDataSections& cdata) {
    uint64_t n = 0;
    for (int i = 0; i < ShortString; ++i) {
        if (!*p) return n;
        p = MeasureStep(p, n, cdata);
    }
    return n + MeasureEscapedRange(p, p + std::strlen(p), cdata);
}

uint64_t MeasureEscapedLong(const char* s, CDataRule rule, [[maybe_unused]] ReadWindow window) {
    uint64_t total = 0;
#if defined(__SSE2__)
    if (MeasureBlocks(s, window, total, rule)) return total;
#endif
    CDataSections cdata{rule};
    return total + MeasureEscapedRest(s, cdata);
}

char* CopyEscapedLong(char* position, const char* s, CDataRule rule, [[maybe_unused]] ReadWindow window,
                      [[maybe_unused]] const char* storeLimit) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while the reads stay in the window and the stores before the
    // limit: each block is stored whole, then the position moves to its first byte to replace,
    // whose replacement is stored over the rest. A '<' that opens a CDATA section, and what
    // follows it, goes the way below.
    {
        const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
        const __m128i apostrophe = _mm_set1_epi8('\''), greater = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"');
        char* o = position;
        while (o < storeLimit && window.Holds(s)) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            uint32_t nul = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
            uint32_t count = nul ? uint32_t(__builtin_ctz(nul)) : 16u;
            // '&' and '\'' differ only in bit 0, '<' and '>' only in bit 1.
            __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, one), apostrophe),
                                       _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, two), greater), _mm_cmpeq_epi8(v, quote)));
            uint32_t replace = uint32_t(_mm_movemask_epi8(hit)) & ((1u << count) - 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            if (!replace) {
                // By a constant sixteen unless the string ends here: the next read need not
                // wait for this block's compares.
                if (nul) return o + count;
                o += 16;
                s += 16;
                continue;
            }
            if (!StoreReplacement(o, s, __builtin_ctz(replace), storeLimit, rule)) break;
        }
        position = o;
    }
#endif
    CDataSections cdata{rule};
    return CopyEscapedRest(position, s, cdata);
}

// Copies the string at p escaped to o, byte by byte while it is short, then in runs between the
// bytes to replace; returns where the output stands.
char* CopyEscapedRest(char* o, const char* p, CDataSections& cdata) {
    // Short strings: copied a byte at a time as they are scanned.
    for (int i = 0; i < ShortString; ++i) {
        unsigned char c = uint8_t(*p);
        if (!Escape.stop[c]) {
            *o++ = char(c);
            ++p;
            continue;
        }
        if (!c) return o;
        CopyStep(p, o, cdata);
    }
    // The rest: runs between the bytes to replace, found a vector at a time.
    const char* end = p + std::strlen(p);
    for (;;) {
        const char* stop = FindEscapeStop(p, end);
        std::memcpy(o, p, size_t(stop - p));
        o += stop - p;
        p = stop;
        if (p == end) break;
        CopyStep(p, o, cdata);
    }
    return o;
}

// Through a caller's sink the pieces are those of the plain algorithm: the pending run
// (possibly empty) before each replacement, a CDATA section together with the run before it.
void SinkOutput::PutEscaped(const char* s, CDataRule rule) {
    CDataSections cdata{rule};
    const char* run = s;  // the start of the bytes not yet written
    const char* p = s;
    const char* end = s + std::strlen(s);
    for (;;) {
        p = FindEscapeStop(p, end);
        if (p == end) {
            Put(run, size_t(p - run));
            return;
        }
        unsigned char c = uint8_t(*p);
        if (c == '<') {
            if (const char* after = cdata.End(p)) {
                Put(run, size_t(after - run));
                run = p = after;
                continue;
            }
        }
        Put(run, size_t(p - run));
        Put(Replacement(c), 1u + Escape.extra[c]);
        run = ++p;
    }
}

#if defined(KLXQV_WIDE_WRITER)
// The long cases of the 32-byte outputs: the vector rounds, then the rules above for what lies
// beyond the window.
KLXQV_WIDE_TARGET __attribute__((noinline)) uint64_t MeasureEscapedLongWide(const char* s, CDataRule rule,
                                                                           ReadWindow window, LongStrings& seen) {
    CDataSections cdata{rule};
    uint64_t total = 0;
    if (MeasureRunsWide(s, window, total, cdata, seen)) return total;
    return total + MeasureEscapedRest(s, cdata);
}

KLXQV_WIDE_TARGET __attribute__((noinline)) char* CopyEscapedLongWide(char* o, const char* s, CDataRule rule,
                                                                     ReadWindow window, const char* storeLimit,
                                                                     bool rounds) {
    CDataSections cdata{rule};
    bool ended;
    o = CopyRunsWide(o, s, window, storeLimit, rounds, cdata, ended);
    return ended ? o : CopyEscapedRest(o, s, cdata);
}

// The measuring pass of the 32-byte forms: a string that ends within one 32-byte read (with
// nothing to replace, for texts) is measured from it, a value of up to 63 bytes from two.
struct MeasureWide {
    uint64_t total;
    ReadWindow window;
    LineBreaks lines;
    StopTables tables;
    LongStrings* seen;  // apart, so that the output itself never leaves registers
    // ` name="value"` with a name of up to 15 bytes and a value of up to 31, measured from one
    // read of each (a value of up to 63 from a second, PutLongerValue): its bytes are added to
    // `length`, what the value's replacements add to `extras` (by 8 lanes, summed once an
    // element by the walk). False for any other attribute, measured piece by piece. The
    // replacements are summed whether the value has bytes to replace or not: a branch on that was
    // mispredicted on most of the few values that have some (measuring pass about 3% faster on
    // the attribute-heavy document).
    KLXQV_WIDE_INLINE bool PutShortAttribute(const XmlAttribute* attribute, uint64_t& length, __m256i& extras) {
        const char* name = attribute->name;
        const char* value = attribute->value;
        if (!window.Holds(name) || !window.HoldsWide(value)) return false;
        uint32_t nameEnd = NulLanes(Load16(name));
        __m256i v = Load32(value);
        __m256i stopLanes = StopLanes(v, tables);
        uint32_t nul = NulLanes(v);
        if (!nameEnd) return false;
        if (!nul) return PutLongerValue(nameEnd, value, v, stopLanes, length, extras);
        uint32_t at = _tzcnt_u32(nul);
        length += 4 + _tzcnt_u32(nameEnd) + at;
        extras = _mm256_add_epi64(extras, ExtrasBelow(v, stopLanes, tables, at));
        return true;
    }
    // The same with a value of 32 to 63 bytes, from a second read at its 33rd byte: such values
    // (a few words with an entity) went out of line to the long measure.
    KLXQV_WIDE_INLINE bool PutLongerValue(uint32_t nameEnd, const char* value, __m256i v, __m256i stopLanes,
                                          uint64_t& length, __m256i& extras) {
        if (!window.HoldsWide(value + 32)) return false;
        __m256i w = Load32(value + 32);
        uint32_t nul = NulLanes(w);
        if (!nul) return false;
        uint32_t at = _tzcnt_u32(nul);
        length += 4 + _tzcnt_u32(nameEnd) + 32 + at;
        extras = _mm256_add_epi64(extras, _mm256_add_epi64(ExtrasBelow(v, stopLanes, tables, 32),
                                                           ExtrasBelow(w, StopLanes(w, tables), tables, at)));
        return true;
    }
    KLXQV_WIDE_INLINE uint64_t Length(const char* s) {
        if (window.HoldsWide(s)) {
            uint32_t nul = NulLanes(Load32(s));
            if (nul) return _tzcnt_u32(nul);
        }
        return StringLength(s);
    }
    // A string of up to 63 bytes with nothing to replace is measured from one or two reads.
    KLXQV_WIDE_INLINE void PutEscaped(const char* s, CDataRule rule) {
        if (window.HoldsWide(s)) {
            __m256i v = Load32(s);
            uint32_t stops = LanesOf(StopLanes(v, tables));
            if (EndsPlain(stops, NulLanes(v))) {
                total += _tzcnt_u32(stops);
                return;
            }
            if (!stops && window.HoldsWide(s + 32)) {
                v = Load32(s + 32);
                stops = LanesOf(StopLanes(v, tables));
                if (EndsPlain(stops, NulLanes(v))) {
                    total += 32 + _tzcnt_u32(stops);
                    return;
                }
            }
        }
        total += MeasureEscapedLongWide(s, rule, window, *seen);
    }
};

// Stores the value at s of up to 63 bytes, read as a and b, escaped to o: both reads whole,
// then at each of its bytes to replace (the lanes `stops`, all before its NUL) the replacement
// and the string's next 64 bytes again, read anew. Returns how many bytes the replacements
// added. Reads up to 127 bytes from s; stores up to 64 past the last replacement's end.
KLXQV_WIDE_INLINE uint32_t StoreWithStops(char* o, const char* s, __m256i a, __m256i b, uint64_t stops) {
    Store32(o, a);
    Store32(o + 32, b);
    uint32_t added = 0;
    for (; stops; stops = _blsr_u64(stops)) {
        uint32_t at = uint32_t(_tzcnt_u64(stops));
        unsigned char c = uint8_t(s[at]);
        StoreReplacementAndRest(o, s, at, added, c, Escape.extra[c]);
        added += Escape.extra[c];
    }
    return added;
}

// The copying pass of the 32-byte forms: a short string is stored whole from its reads, a
// line break of up to 64 bytes is two stores of registers, long strings go 32 bytes at a time.
// 64 bytes may be stored from any position before `storeLimit` (null: never); the bytes stored
// past a piece's end are overwritten by the pieces that follow.
struct CopyWide {
    char* position;
    char* storeLimit;
    bool rounds;  // long strings are copied with CopyRoundWide
    ReadWindow window;
    LineBreaks lines;
    StopTables tables;
    __m256i lineHead;  // the newline, then the indentation byte
    __m256i lineFill;  // the indentation byte

    // ` name="value"` with a name of up to 15 bytes and a value of up to 15 with nothing to
    // replace, stored from one read of each (a longer value, or one with bytes to replace, goes to
    // PutAttributeWithStops); false for any other attribute, written piece by piece. The plain
    // case is marked likely, so that it falls through: laid out as the compiler chose, it took
    // two more jumps an attribute.
    KLXQV_WIDE_INLINE bool PutShortAttribute(const XmlAttribute* attribute) {
        const char* name = attribute->name;
        const char* value = attribute->value;
        if (position >= storeLimit || !window.Holds(name) || !window.Holds(value)) return false;
        __m128i n = Load16(name), v = Load16(value);
        uint32_t nameEnd = NulLanes(n), stops = StopLanes(v, tables);
        if (!nameEnd) return false;
        if (__builtin_expect(!EndsPlain(stops, NulLanes(v)), 0)) return PutAttributeWithStops(n, nameEnd, value);
        char* o = position;
        o[0] = ' ';
        Store16(o + 1, n);
        o += 1 + _tzcnt_u32(nameEnd);
        std::memcpy(o, "=\"", 2);
        Store16(o + 2, v);
        o += 2 + _tzcnt_u32(stops);
        *o = '"';
        position = o + 1;
        return true;
    }

    // ' ', the name from its 16-byte read and '="' at the position: where the value goes.
    KLXQV_WIDE_INLINE char* PutNameAndQuote(__m128i n, uint32_t nameEnd) const {
        char* o = position;
        o[0] = ' ';
        Store16(o + 1, n);
        o += 1 + _tzcnt_u32(nameEnd);
        std::memcpy(o, "=\"", 2);
        return o + 2;
    }

    // The same with a value of up to 31 bytes that holds up to four bytes to replace (or none):
    // the value is stored whole, then at each of them its replacement and the value's bytes after
    // it again, read anew (a value keeps no CDATA section, so every stop is replaced). Such values,
    // an entity or two among a few words, went out of line to the long copy: on the
    // attribute-heavy document this form takes about two thirds of those calls (loop and warm
    // about 3% faster). A value of 32 to 63 bytes goes to PutLongerAttribute. False for any other
    // value. Stores at most 102 bytes from the position.
    KLXQV_WIDE_INLINE bool PutAttributeWithStops(__m128i n, uint32_t nameEnd, const char* value) {
        if (storeLimit - position <= 40 || !window.HoldsWide(value + 32)) return false;
        __m256i v = Load32(value);
        uint32_t nul = NulLanes(v);
        uint32_t stops = LanesOf(StopLanes(v, tables)) & (_blsi_u32(nul) - 1);  // before the NUL
        if (!nul) return PutLongerAttribute(n, nameEnd, value);
        if (__builtin_popcount(stops) > 4) return false;
        char* o = PutNameAndQuote(n, nameEnd);
        Store32(o, v);
        uint32_t added = 0;
        for (; stops; stops = _blsr_u32(stops)) {
            uint32_t at = _tzcnt_u32(stops);
            unsigned char c = uint8_t(value[at]);
            std::memcpy(o + at + added, Replacement(c), 8);
            added += Escape.extra[c];
            Store32(o + at + 1 + added, Load32(value + at + 1));
        }
        o += _tzcnt_u32(nul) + added;
        *o = '"';
        position = o + 1;
        return true;
    }

    // The same with a value of 32 to 63 bytes, from two reads (StoreWithStops). Such values, a
    // few words with an entity, were the most of those still going out of line to the long copy
    // on the attribute-heavy document. Stores at most 165 bytes from the position.
    KLXQV_WIDE_INLINE bool PutLongerAttribute(__m128i n, uint32_t nameEnd, const char* value) {
        if (storeLimit - position <= 104 || !window.HoldsWide(value + 95)) return false;
        __m256i a = Load32(value), b = Load32(value + 32);
        uint64_t nul = NulLanes(a) | uint64_t(NulLanes(b)) << 32;
        uint64_t stops = (LanesOf(StopLanes(a, tables)) | uint64_t(LanesOf(StopLanes(b, tables))) << 32) & (_blsi_u64(nul) - 1);
        if (!nul || __builtin_popcountll(stops) > 4) return false;
        char* o = PutNameAndQuote(n, nameEnd);
        o += _tzcnt_u64(nul) + StoreWithStops(o, value, a, b, stops);
        *o = '"';
        position = o + 1;
        return true;
    }

    KLXQV_WIDE_TARGET CopyWide(char* position, char* storeLimit, bool rounds, const XmlDocument* document)
        : position(position), storeLimit(storeLimit), rounds(rounds), window(document), lines(document->formatFlags),
          tables(MakeStopTables()), lineHead(Load32(lines.run + 2 - lines.newline)), lineFill(Load32(lines.run + 2)) {}

    KLXQV_WIDE_INLINE void Put(const char* bytes, size_t n) {
        std::memcpy(position, bytes, n);
        position += n;
    }
    KLXQV_WIDE_INLINE void Put(char c) { *position++ = c; }
    KLXQV_WIDE_INLINE void PutLineBreak(uint32_t level) {
        uint32_t n = lines.newline + (lines.indent ? level : 0u);
        if (n <= 64 && position < storeLimit) {
            Store32(position, lineHead);
            Store32(position + 32, lineFill);
            position += n;
            return;
        }
        lines.Put(*this, level);
    }
    KLXQV_WIDE_INLINE void PutString(const char* s) {
        if (position < storeLimit && window.Holds(s)) {
            __m128i v = Load16(s);
            uint32_t nul = NulLanes(v);
            if (nul) {
                Store16(position, v);
                position += _tzcnt_u32(nul);
                return;
            }
        }
        size_t n = std::strlen(s);
        std::memcpy(position, s, n);
        position += n;
    }
    // A string of up to 63 bytes with nothing to replace is stored from one to four reads.
    KLXQV_WIDE_INLINE void PutEscaped(const char* s, CDataRule rule) {
        if (position < storeLimit && window.Holds(s)) {
            __m128i v = Load16(s);
            uint32_t stops = StopLanes(v, tables);
            if (EndsPlain(stops, NulLanes(v))) {
                Store16(position, v);
                position += _tzcnt_u32(stops);
                return;
            }
            // Longer, up to 63 bytes: sixteen more a read while no stop came.
            Store16(position, v);
            for (uint32_t at = 16; !stops && at < 64 && window.Holds(s + at); at += 16) {
                v = Load16(s + at);
                stops = StopLanes(v, tables);
                Store16(position + at, v);
                if (EndsPlain(stops, NulLanes(v))) {
                    position += at + _tzcnt_u32(stops);
                    return;
                }
            }
        }
        position = CopyEscapedLongWide(position, s, rule, window, storeLimit, rounds);
    }
};
#endif

template <class Output>
KLXQV_ALWAYS_INLINE inline void PutString(Output& output, const char* s) {
    if (s) output.PutString(s);
}

template <class Output>
KLXQV_ALWAYS_INLINE inline void WriteEscapedTo(Output& output, const char* s, CDataRule rule) {
    if (s) output.PutEscaped(s, rule);
}

// The walk in document order. Parent links lead back up, so any depth is written without a
// table of ancestors; siblings of the root are never written.
template <class Output>
KLXQV_ALWAYS_INLINE inline void WriteTreeBody(Output& output, const XmlDocument& document) {
    const XmlElement* element = document.root;
    if (!element) return;
    if (document.formatFlags & FormatBom) output.Put(ByteOrderMark, 3);
    if (!(document.formatFlags & FormatNoDeclaration)) {
        output.Put(Declaration, DeclarationLength);
        output.PutLineBreak(0);
    }
    uint32_t level = 0;
    for (;;) {
        ReadAheadOf(element->name);
        output.Put('<');
        PutString(output, element->name);
        for (const XmlAttribute* attribute = element->attributes; attribute; attribute = attribute->next) {
            // The short forms in a loop of their own, left for the piece-by-piece way (about 1.5%
            // faster copying on the attribute-heavy document).
            while (attribute && output.PutShortAttribute(attribute)) attribute = attribute->next;
            if (!attribute) break;
            output.Put(' ');
            PutString(output, attribute->name);
            output.Put("=\"", 2);
            WriteEscapedTo(output, attribute->value, EscapeCData);
            output.Put('"');
        }
        if (element->firstChild) {
            // The text of an element with children is not written.
            ++level;
            element = element->firstChild;
            output.Put('>');
            output.PutLineBreak(level);
            continue;
        }
        // An empty element without a name or attributes would come out as "</>", which reads
        // back as an end tag: it gets the tag pair "<></>" instead.
        bool bare = !element->attributes && (!element->name || !element->name[0]);
        if (element->text || bare) {
            output.Put('>');
            WriteEscapedTo(output, element->text, KeepCData);
            output.Put("</", 2);
            PutString(output, element->name);
            output.Put('>');
        } else {
            output.Put("/>", 2);
        }
        for (;;) {
            if (level == 0) return;
            if (element->nextSibling) {
                output.PutLineBreak(level);
                element = element->nextSibling;
                break;
            }
            --level;
            element = element->parent;
            output.PutLineBreak(level);
            output.Put("</", 2);
            PutString(output, element->name);
            output.Put('>');
        }
    }
}

// The walk works on its own copy of the output, handed back at the end, so that the copy's
// position or total can stay in a register for the whole walk.
template <class Output>
void WriteTreeTo(Output& result, const XmlDocument& document) {
    Output output = result;
    WriteTreeBody(output, document);
    result = output;
}

#if defined(KLXQV_WIDE_WRITER)
// The walk compiled for the 32-byte copying pass, with its pieces inlined (flatten: the walk
// itself is not compiled for them, so that its calls of them are inlined only here).
template <class Output>
KLXQV_WIDE_TARGET __attribute__((noinline, flatten)) void WriteTreeWide(Output& result, const XmlDocument& document) {
    Output output = result;
    WriteTreeBody(output, document);
    result = output;
}

// The measuring pass of the 32-byte forms: a walk of its own, which knows only sizes. Each
// element's name is measured once, and the end tag of an element with children is counted when
// the element opens, so that climbing back up reads no name.
// Its speed hangs on where its loop lands in the code: the same walk moved by 8 bytes at a time
// ran at 4.8 or at 5.15 ms on the attribute-heavy document. A change here is measured at more
// than one placement (bytes of padding before the loop), or a move is taken for a gain or a loss.
KLXQV_WIDE_TARGET __attribute__((noinline, flatten)) uint64_t MeasureTreeWide(const XmlDocument& document, uint64_t total,
                                                                              LongStrings& seen) {
    MeasureWide output{total, ReadWindow(&document), LineBreaks(document.formatFlags), MakeStopTables(), &seen};
    const XmlElement* element = document.root;
    if (!element) return total;
    const uint64_t newline = output.lines.newline, indent = output.lines.indent ? 1 : 0;
    if (document.formatFlags & FormatBom) output.total += 3;
    if (!(document.formatFlags & FormatNoDeclaration)) output.total += DeclarationLength + newline;
    uint64_t level = 0;
    __m256i allExtras = _mm256_setzero_si256();  // the replacement sums of all elements, by 8 lanes
    for (;;) {
        ReadAheadOf(element->name);
        uint64_t name = element->name ? output.Length(element->name) : 0;
        output.total += 1 + name;
        // The short attributes in a loop of their own, which calls nothing: their sums then stay in
        // registers (with a call in the loop, the compiler kept them in memory, and each attribute
        // waited for the last one's store; measuring pass about 7% faster).
        for (const XmlAttribute* attribute = element->attributes; attribute; attribute = attribute->next) {
            uint64_t length = 0;
            __m256i extras = _mm256_setzero_si256();
            while (attribute && output.PutShortAttribute(attribute, length, extras)) attribute = attribute->next;
            output.total += length;
            allExtras = _mm256_add_epi64(allExtras, extras);
            if (!attribute) break;
            output.total += 4 + (attribute->name ? output.Length(attribute->name) : 0);
            WriteEscapedTo(output, attribute->value, EscapeCData);
        }
        if (element->firstChild) {
            // '>', the line break before the first child, and the end tag on a line of its own.
            output.total += 1 + newline + (level + 1) * indent + newline + level * indent + 3 + name;
            ++level;
            element = element->firstChild;
            continue;
        }
        // A text, or the tag pair of a bare element (see WriteTreeBody); or "/>".
        if (element->text || (!element->attributes && name == 0)) {
            output.total += 4 + name;
            WriteEscapedTo(output, element->text, KeepCData);
        } else {
            output.total += 2;
        }
        for (;;) {
            if (level == 0) return output.total + SumOfLanes(allExtras);
            if (element->nextSibling) {
                output.total += newline + level * indent;
                element = element->nextSibling;
                break;
            }
            --level;
            element = element->parent;
        }
    }
}

KLXQV_WIDE_TARGET __attribute__((noinline)) char* CopyTreeWide(const XmlDocument& document, char* position, char* storeLimit,
                                                              bool rounds) {
    CopyWide output(position, storeLimit, rounds, &document);
    WriteTreeWide(output, document);
    return output.position;
}
#endif

// The text's length as the measuring pass counts it, from `total` on. `denseStops` tells
// whether the copying pass should take the rounds that go without a branch on each stop.
uint64_t MeasureTree(const XmlDocument& document, uint64_t total, bool& denseStops) {
    denseStops = false;
#if defined(KLXQV_WIDE_WRITER)
    if (WideWriter) {
        LongStrings seen;
        total = MeasureTreeWide(document, total, seen);
        denseStops = seen.DenseStops();
        return total;
    }
#endif
    MeasureOutput output{total, ReadWindow(&document), LineBreaks(document.formatFlags)};
    WriteTreeTo(output, document);
    return output.total;
}

// The copying pass from `position`; returns where it ended. `blockEnd` is the end of the
// block written into, or null when the block's size is not known; `denseStops` as the
// measuring pass found it.
char* CopyTree(const XmlDocument& document, char* position, char* blockEnd, bool denseStops) {
#if defined(KLXQV_WIDE_WRITER)
    if (WideWriter)
        return CopyTreeWide(document, position, blockEnd && blockEnd - position >= 64 ? blockEnd - 64 : nullptr, denseStops);
#else
    (void)denseStops;
#endif
    CopyOutput output{position, blockEnd && blockEnd - position >= 16 ? blockEnd - 16 : nullptr, ReadWindow(&document),
                      LineBreaks(document.formatFlags)};
    WriteTreeTo(output, document);
    return output.position;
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
        bool denseStops;
        count = uint32_t(MeasureTree(*this, count, denseStops));
    } else if (sink == CopySink) {
        outputPos = CopyTree(*this, outputPos, nullptr, false);
    } else {
        SinkOutput output{this, LineBreaks(formatFlags)};
        WriteTreeTo(output, *this);
    }
}

void XmlDocument::WriteEscaped(const char* s) {
    if (sink == MeasureSink) {
        MeasureOutput output{count, ReadWindow(this), LineBreaks(formatFlags)};
        WriteEscapedTo(output, s, KeepCData);
        count = uint32_t(output.total);
    } else if (sink == CopySink) {
        CopyOutput output{outputPos, nullptr, ReadWindow(this), LineBreaks(formatFlags)};
        WriteEscapedTo(output, s, KeepCData);
        outputPos = output.position;
    } else {
        SinkOutput output{this, LineBreaks(formatFlags)};
        WriteEscapedTo(output, s, KeepCData);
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
    bool denseStops;
    uint64_t total = MeasureTree(*this, 0, denseStops);
    // The block (headroom, text, NUL) and the length must fit 32 bits; a text that does not is
    // refused like a block the system would not give, its length reported as 0xFFFFFFFF.
    if (total + headroom + 1 > 0xFFFFFFFFu) {
        count = 0xFFFFFFFFu;
        if (length) *length = count;
        return nullptr;
    }
    count = uint32_t(total);
    // The copying pass fills the block whole (the headroom aside). It reads the strings of the
    // largest string block (the text, after a parse) at about the pace it writes: the text is
    // placed apart from them (Platform::LocalAllocApart).
    const char* source = reinterpret_cast<const char*>(ReadWindow(this).begin);
    outputBuffer = static_cast<char*>(
        Platform::LocalAllocApart(Platform::LocalFill, size_t(count) + headroom + 1, source ? source - headroom : nullptr));
    if (outputBuffer) {
        sink = CopySink;
        outputPos = CopyTree(*this, outputBuffer + headroom, outputBuffer + size_t(count) + headroom + 1, denseStops);
        *outputPos = '\0';
    }
    if (length) *length = count;
    return outputBuffer;
}

}  // namespace klxqv
