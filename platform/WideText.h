// Conversion between UTF-16 text and ANSI text in the C library's current locale.
// On Windows UTF-16 is wchar_t and wcstombs/mbstowcs convert directly; elsewhere UTF-16 is
// decoded to wchar_t code points (surrogate pairs joined) first and encoded again afterwards.
// Text of ASCII characters alone, and any text in a UTF-8 locale, is converted by this layer
// itself in one pass, with the results the C library's conversions give.
#pragma once

#include <cstddef>

namespace klxqv::Platform {

#if defined(_WIN32)
typedef wchar_t WideUnit;
#else
typedef char16_t WideUnit;
#endif

// A malloc'd, NUL-terminated ANSI copy of the NUL-terminated UTF-16 `text`. Null when the text
// cannot be converted in the current locale (a lone surrogate included) or memory was refused.
// Release with free.
char* NewAnsiText(const WideUnit* text);

// Converts the NUL-terminated ANSI `text` with its terminator into `out`, which has room for
// `capacity` UTF-16 units, and returns the units written without the terminator.
// When it does not fit, nothing is written and *needed (when given) holds the units needed,
// terminator included. Returns -1 when nothing was written: no room, memory refused, or a
// text that is not valid in the current locale (*needed then 0).
long AnsiToWide(const char* text, WideUnit* out, size_t capacity, size_t* needed);

// The same two conversions always through the C library's wcstombs and mbstowcs (the sizes
// measured first): the plain rules the one-pass conversions above must equal, for the tests.
char* NewAnsiTextByLocale(const WideUnit* text);
long AnsiToWideByLocale(const char* text, WideUnit* out, size_t capacity, size_t* needed);

}  // namespace klxqv::Platform
