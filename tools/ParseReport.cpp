/*
 * Turns a failed XML parse into an error line and at most one note about its likely cause.
 * ParseInput hands the failed document to ReportParseError, which takes the failure position from
 * the document's count and then examines the input itself for a wide encoding, a DOCTYPE or a
 * non-ASCII byte at that position. The first cause that fits wins. Nothing is kept between calls:
 * the helpers scan raw bytes by offset, with SIZE_MAX for not found.
 */
#include "tools/ParseReport.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool StartsWith(const InputText& input, size_t at, const char* prefix) {
    size_t length = std::strlen(prefix);
    // The bound is tested before the subtraction, which would wrap for an `at` beyond the end.
    return at <= input.size && input.size - at >= length && std::memcmp(input.data + at, prefix, length) == 0;
}

// Just after the first `terminator` at or after `at`; SIZE_MAX when there is none.
size_t After(const InputText& input, size_t at, const char* terminator) {
    size_t length = std::strlen(terminator);
    for (size_t i = at; i + length <= input.size; ++i) {
        if (std::memcmp(input.data + i, terminator, length) == 0) return i + length;
    }
    return SIZE_MAX;
}

// Byte-order marks and the NUL bytes beside the first "<", longest first: a UTF-32
// little-endian mark begins as the UTF-16 one does.
struct WidePattern {
    unsigned char bytes[4];
    // Only this many bytes are compared; the rest of the array is filler.
    size_t length;
    bool anyThird;  // the third byte may be anything (the character after "<")
    const char* name;
};

const WidePattern WidePatterns[] = {
    {{0x00, 0x00, 0xFE, 0xFF}, 4, false, "UTF-32BE"},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, false, "UTF-32LE"},
    {{0x00, 0x00, 0x00, 0x3C}, 4, false, "UTF-32BE"},
    {{0x3C, 0x00, 0x00, 0x00}, 4, false, "UTF-32LE"},
    {{0xFE, 0xFF, 0x00, 0x00}, 2, false, "UTF-16BE"},
    {{0xFF, 0xFE, 0x00, 0x00}, 2, false, "UTF-16LE"},
    {{0x00, 0x3C, 0x00, 0x00}, 3, false, "UTF-16BE"},
    {{0x3C, 0x00, 0x00, 0x00}, 4, true, "UTF-16LE"},
};

bool MatchesWide(const char* text, size_t size, const WidePattern& pattern) {
    if (size < pattern.length) return false;
    for (size_t i = 0; i < pattern.length; ++i) {
        // With 3C 00 72 00 the 72 is passed over and the other three bytes decide.
        if (pattern.anyThird && i == 2) continue;
        // Through unsigned char, since a plain char may be signed: 0xFF would then be -1 and not
        // equal 255.
        if (static_cast<unsigned char>(text[i]) != pattern.bytes[i]) return false;
    }
    return true;
}

// Whether the failure is one of a tag and stopped on a byte beyond ASCII, which ends a name
// for the parser.
bool StoppedInName(const InputText& input, const XmlDocument& document) {
    int32_t code = document.parseErrorCode;
    bool tagError = code == ParseUnterminatedTag || code == ParseUnterminatedAttribute ||
                    code == ParseMissingAttributeValue || code == ParseInvalidTagSyntax;
    // The size test comes first: a parse that failed at the end of the input has no byte to look
    // at.
    return tagError && document.count < input.size && static_cast<unsigned char>(input.data[document.count]) >= 0x80;
}

}  // namespace

const char* WideEncodingOf(const char* text, size_t size) {
    for (const WidePattern& pattern : WidePatterns) {
        if (MatchesWide(text, size, pattern)) return pattern.name;
    }
    return nullptr;
}

size_t DoctypeOffset(const InputText& input) {
    size_t at = StartsWith(input, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < input.size) {
        if (IsXmlSpace(input.data[at])) {
            ++at;
        } else if (StartsWith(input, at, "<!DOCTYPE")) {
            return at;
        } else if (StartsWith(input, at, "<!--")) {
            // The search starts past the four opening bytes, so that the dashes of '<!-->' cannot
            // also close it. An unterminated comment gives SIZE_MAX, which ends the loop as not
            // found.
            at = After(input, at + 4, "-->");
        } else if (StartsWith(input, at, "<?")) {
            at = After(input, at + 2, "?>");
        } else {
            break;
        }
    }
    return SIZE_MAX;
}

const char* ParseErrorMessage(const XmlDocument& document) {
    if (document.parseErrorCode == ParseUnterminatedCData) return "Unterminated CDATA section";
    return document.ParseError();
}

void ReportParseError(const char* path, const InputText& input, const XmlDocument& document) {
    size_t offset = document.count;
    ReportError(path, input, offset, document.parseErrorCode, ParseErrorMessage(document));
    // Wide text is tested first and ends the report, because the later tests look for single-byte
    // characters.
    if (const char* encoding = WideEncodingOf(input.data, input.size)) {
        ReportAt(path, input, 0, "note", std::string("the text looks like ") + encoding + "; it must be UTF-8");
        return;
    }
    size_t doctype = DoctypeOffset(input);
    // A failure before the declaration has another cause: with the DOCTYPE at 8 and the failure at
    // 3, it is not blamed.
    if (doctype != SIZE_MAX && offset >= doctype) {
        ReportAt(path, input, doctype, "note",
                 "document type declarations are not read: the parser takes '<!DOCTYPE' for a start tag");
    } else if (StoppedInName(input, document)) {
        ReportAt(path, input, offset, "note", "names are read as ASCII only: a byte beyond ASCII ends a name");
    }
}

bool ParseInput(const char* path, const InputText& input, XmlDocument& document) {
    if (document.Parse(input.data)) return true;
    ReportParseError(path, input, document);
    return false;
}
