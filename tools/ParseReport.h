// Reports of the library's parse failures, in the check line format, with hints where the
// failure comes from a limit of the parser rather than from the document.
#pragma once

#include "tools/ToolCommon.h"

namespace klxqv {
struct XmlDocument;
}

// The parse error's message as the tool shows it: the library's, except for code 13, which
// the library calls "Unknown error".
const char* ParseErrorMessage(const klxqv::XmlDocument& document);

// Prints "FILE:LINE:COLUMN: error CODE: MESSAGE (byte OFFSET)" for the failed parse of `input`,
// then a "note:" line when the failure comes from a document type declaration, from UTF-16
// or UTF-32 text, or from a name with bytes beyond ASCII.
void ReportParseError(const char* path, const InputText& input, const klxqv::XmlDocument& document);

// Parses `input` into `document`; on failure reports it as above and returns false.
bool ParseInput(const char* path, const InputText& input, klxqv::XmlDocument& document);

// The encoding that a text shows at its start when it is UTF-16 or UTF-32: "UTF-16LE" and the
// like for a byte-order mark or the NUL bytes beside the first "<"; null otherwise.
const char* WideEncodingOf(const char* text, size_t size);

// The offset of a document type declaration ("<!DOCTYPE") where one can stand: before the root
// element, after comments, processing instructions and white space. SIZE_MAX when there is none.
size_t DoctypeOffset(const InputText& input);
