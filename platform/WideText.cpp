#include "platform/WideText.h"

#include <cstdlib>
#include <cwchar>

namespace klxqv::Platform {

namespace {

size_t WideLength(const WideUnit* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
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

long AnsiToWide(const char* text, WideUnit* out, size_t capacity, size_t* needed) {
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
    for (size_t i = 0; i < count; ++i) units += static_cast<unsigned long>(wide[i]) > 0xFFFF ? 2 : 1;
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
