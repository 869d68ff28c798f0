#include "xml/XmlDocument.h"

namespace klxqv {

namespace {

// Messages of pathErrorCode, by code.
const char* const PathErrorMessages[] = {
    "",                             // 0 PathNoError
    "Invalid Character in xpath",   // 1 PathInvalidCharacter
    "Reserved word in xpath",       // 2 PathReservedWord
    "Malformed xpath expression",   // 3 PathMalformed
    "No match found",               // 4 PathNoMatch
    "Unsupported xpath exression",  // 5 PathUnsupported
};

}  // namespace

const char* XmlDocument::PathError() const {
    uint32_t code = uint32_t(pathErrorCode);
    if (code < sizeof PathErrorMessages / sizeof PathErrorMessages[0]) return PathErrorMessages[code];
    return "Unknown error";
}

}  // namespace klxqv
