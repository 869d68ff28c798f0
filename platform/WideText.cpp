#include "platform/WideText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#if !defined(_WIN32)
#include <langinfo.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Sanitizers.h"

namespace klxqv::Platform {

namespace {

size_t WideLength(const WideUnit* text) {
#if defined(__SSE2__) && !defined(KLXQV_ASAN)
    // Eight units a round from aligned reads, which never reach into the next page and so stay
    // in memory that holds the text (the address sanitizer would report the bytes after it).
    const __m128i zero = _mm_setzero_si128();
    uintptr_t address = reinterpret_cast<uintptr_t>(text);
    const WideUnit* block = reinterpret_cast<const WideUnit*>(address & ~uintptr_t(15));
    uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
    mask &= ~0u << (address & 15);  // the units before the text's first
    while (mask == 0) {
        block += 8;
        mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
    }
    return size_t(block - text) + __builtin_ctz(mask) / 2;
#else
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
#endif
}

// Whether the current locale's code set is UTF-8, whose conversions this layer makes itself.
bool LocaleIsUtf8() {
#if defined(_WIN32)
    return false;  // the C run-time's code pages only
#else
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
#endif
}

// ---- One pass, by this layer ----
//
// Every locale's code set extends ASCII, so a text of ASCII characters converts to the same
// bytes in each; in a UTF-8 locale the C library's conversions are the UTF-8 encoding itself,
// which refuses overlong forms, surrogates and code points past U+10FFFF.

// Narrows the leading run of ASCII units among the first n of `text` into `out`, eight a round;
// returns how many it narrowed (the rest is left to the unit-by-unit loop).
size_t NarrowAscii([[maybe_unused]] const WideUnit* text, [[maybe_unused]] size_t n,
                   [[maybe_unused]] unsigned char* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
#endif
    return i;
}

// UTF-16 to UTF-8 into `out` (room for three bytes a unit and the NUL) from the NUL-terminated
// `text` of n units; false for a lone surrogate. With `asciiOnly` it stops with false at the
// first unit above 0x7F.
bool EncodeUtf8(const WideUnit* text, size_t n, char* out, bool asciiOnly) {
    size_t ascii = NarrowAscii(text, n, reinterpret_cast<unsigned char*>(out));
    unsigned char* o = reinterpret_cast<unsigned char*>(out) + ascii;
    for (const WideUnit* p = text + ascii;; ++p) {
        uint32_t unit = uint32_t(*p);
        if (unit < 0x80) {
            *o++ = uint8_t(unit);
            if (unit == 0) return true;
            continue;
        }
        if (asciiOnly) return false;
        uint32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            uint32_t low = unit <= 0xDBFF ? uint32_t(p[1]) : 0u;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        }
        if (c < 0x800) {
            *o++ = uint8_t(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *o++ = uint8_t(0xE0 | (c >> 12));
            *o++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
        } else {
            *o++ = uint8_t(0xF0 | (c >> 18));
            *o++ = uint8_t(0x80 | ((c >> 12) & 0x3F));
            *o++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
        }
        *o++ = uint8_t(0x80 | (c & 0x3F));
    }
}

// The code point of the UTF-8 sequence at p and its length in `bytes`; false when the bytes
// there are not a whole, shortest, valid sequence.
bool DecodeUtf8(const unsigned char* p, uint32_t& c, int& bytes) {
    unsigned char b = p[0];
    if (b < 0x80) {
        c = b;
        bytes = 1;
        return true;
    }
    // The allowed range of the second byte depends on the first (RFC 3629).
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        bytes = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        bytes = 3;
        c = b & 0x0F;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        bytes = 4;
        c = b & 0x07;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    if (p[1] < low || p[1] > high) return false;
    for (int i = 1; i < bytes; ++i) {
        if ((p[i] & 0xC0) != 0x80) return false;  // a NUL ends the text here: not a sequence
        c = (c << 6) | (p[i] & 0x3F);
    }
    return true;
}

// The UTF-16 units the UTF-8 text needs (without the terminator), or -1 when it is not valid.
long Utf16Units(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    long units = 0;
    while (*p) {
        if (*p < 0x80) {
            ++p;
            ++units;
            continue;
        }
        uint32_t c = 0;
        int bytes = 1;
        if (!DecodeUtf8(p, c, bytes)) return -1;
        p += bytes;
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

// Widens the leading run of ASCII bytes among the first n of `text` into `out`, sixteen a
// round; returns how many it widened.
size_t WidenAscii([[maybe_unused]] const unsigned char* text, [[maybe_unused]] size_t n,
                  [[maybe_unused]] WideUnit* out) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (_mm_movemask_epi8(v)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
    }
#endif
    return i;
}

// The valid UTF-8 text of n bytes (terminator included after them) into UTF-16 units at `out`.
void WidenUtf8(const char* text, size_t n, WideUnit* out) {
    size_t ascii = WidenAscii(reinterpret_cast<const unsigned char*>(text), n, out);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + ascii;
    out += ascii;
    for (;;) {
        if (*p < 0x80) {
            *out++ = WideUnit(*p);
            if (*p++ == 0) return;
            continue;
        }
        uint32_t c = 0;
        int bytes = 1;
        DecodeUtf8(p, c, bytes);  // valid: Utf16Units read the text first
        p += bytes;
        if (c > 0xFFFF) {
            c -= 0x10000;
            *out++ = WideUnit(0xD800 + (c >> 10));
            *out++ = WideUnit(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = WideUnit(c);
        }
    }
}

// Whether the n bytes at `text` are all ASCII.
bool IsAscii(const char* text, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    unsigned char any = 0;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (_mm_movemask_epi8(high)) return false;
#endif
    for (; i < n; ++i) any |= p[i];
    return any < 0x80;
}

#if !defined(_WIN32)
static_assert(sizeof(wchar_t) == 4, "wchar_t holds a code point outside Windows");

// Decodes UTF-16 into code points; false for a lone surrogate. `out` has room for n + 1.
bool DecodeUtf16(const WideUnit* text, size_t n, wchar_t* out) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = i + 1 < n ? static_cast<unsigned>(text[i + 1]) : 0u;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            out[k++] = static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        } else {
            out[k++] = static_cast<wchar_t>(unit);
        }
    }
    out[k] = 0;
    return true;
}
#endif

}  // namespace

char* NewAnsiText(const WideUnit* text) {
    size_t n = WideLength(text);
    bool utf8 = LocaleIsUtf8();
    // Three bytes a unit hold any UTF-8 encoding (a pair of units takes four).
    if (utf8 && n > (SIZE_MAX - 1) / 3) return nullptr;
    char* ansi = static_cast<char*>(std::malloc(utf8 ? 3 * n + 1 : n + 1));
    if (ansi == nullptr) return nullptr;
    if (EncodeUtf8(text, n, ansi, !utf8)) return ansi;
    std::free(ansi);
    return utf8 ? nullptr : NewAnsiTextByLocale(text);
}

long AnsiToWide(const char* text, WideUnit* out, size_t capacity, size_t* needed) {
    if (needed != nullptr) *needed = 0;
    size_t bytes = std::strlen(text);
    long units = long(bytes);
    if (!IsAscii(text, bytes)) {
        if (!LocaleIsUtf8()) return AnsiToWideByLocale(text, out, capacity, needed);
        units = Utf16Units(text);
        if (units < 0) return -1;
    }
    if (size_t(units) + 1 > capacity) {
        if (needed != nullptr) *needed = size_t(units) + 1;
        return -1;
    }
    WidenUtf8(text, bytes, out);
    return units;
}

char* NewAnsiTextByLocale(const WideUnit* text) {
    size_t n = WideLength(text);
#if defined(_WIN32)
    const wchar_t* wide = text;  // UTF-16 is wchar_t here: no decoding, no length needed
    (void)n;
#else
    wchar_t* wide = static_cast<wchar_t*>(std::malloc((n + 1) * sizeof(wchar_t)));
    if (wide == nullptr) return nullptr;
    if (!DecodeUtf16(text, n, wide)) {
        std::free(wide);
        return nullptr;
    }
#endif
    char* ansi = nullptr;
    size_t bytes = std::wcstombs(nullptr, wide, 0);
    if (bytes != static_cast<size_t>(-1)) {
        ansi = static_cast<char*>(std::calloc(bytes + 1, 1));
        if (ansi != nullptr && std::wcstombs(ansi, wide, bytes + 1) != bytes) {
            std::free(ansi);
            ansi = nullptr;
        }
    }
#if !defined(_WIN32)
    std::free(wide);
#endif
    return ansi;
}

long AnsiToWideByLocale(const char* text, WideUnit* out, size_t capacity, size_t* needed) {
    if (needed != nullptr) *needed = 0;
    size_t count = std::mbstowcs(nullptr, text, 0);
    if (count == static_cast<size_t>(-1)) return -1;
#if defined(_WIN32)
    if (count + 1 > capacity) {
        if (needed != nullptr) *needed = count + 1;
        return -1;
    }
    std::mbstowcs(out, text, count + 1);
    return static_cast<long>(count);
#else
    wchar_t* wide = static_cast<wchar_t*>(std::malloc((count + 1) * sizeof(wchar_t)));
    if (wide == nullptr) return -1;
    std::mbstowcs(wide, text, count + 1);
    size_t units = 0;
    for (size_t i = 0; i < count; ++i) {
        unsigned long c = static_cast<unsigned long>(wide[i]);
        // The C library reads old forms of code points past U+10FFFF, which UTF-16 cannot hold.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            std::free(wide);
            return -1;
        }
        units += c > 0xFFFF ? 2 : 1;
    }
    if (units + 1 > capacity) {
        std::free(wide);
        if (needed != nullptr) *needed = units + 1;
        return -1;
    }
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        unsigned long c = static_cast<unsigned long>(wide[i]);
        if (c > 0xFFFF) {
            c -= 0x10000;
            out[k++] = static_cast<WideUnit>(0xD800 + (c >> 10));
            out[k++] = static_cast<WideUnit>(0xDC00 + (c & 0x3FF));
        } else {
            out[k++] = static_cast<WideUnit>(c);
        }
    }
    out[k] = 0;
    std::free(wide);
    return static_cast<long>(units);
#endif
}

}  // namespace klxqv::Platform
