// libFuzzer entry point for the parser and the writer: any bytes are parsed; a failure must be
// an orderly one, and a text that parses must write back to a text that parses again and
// writes back to the same bytes, also after Compact.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser reads a NUL-terminated text: it sees the bytes up to the first NUL.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    size_t length = std::strlen(text.data());

    XmlDocument document;
    if (!document.Parse(text.data())) {
        Check(document.root == nullptr);
        Check(document.parseErrorCode >= ParseIncomplete && document.parseErrorCode <= ParseUnterminatedCData);
        Check(document.count <= length);
        Check(document.ParseError()[0] != '\0');
        return 0;
    }
    Check(document.root != nullptr);

    uint32_t firstLength = 0;
    const char* first = document.WriteText(&firstLength, 0);
    Check(first != nullptr && std::strlen(first) == firstLength);
    std::vector<char> written(first, first + firstLength + 1);

    // The written text parses, and in the same layout it writes back byte for byte.
    XmlDocument again;
    Check(again.Parse(written.data()));
    again.formatFlags = document.formatFlags;
    uint32_t secondLength = 0;
    const char* second = again.WriteText(&secondLength, 0);
    Check(second != nullptr && secondLength == firstLength && std::memcmp(second, written.data(), firstLength) == 0);

    // Compact keeps every string the tree uses: the text comes out the same.
    Check(document.Compact());
    uint32_t compactLength = 0;
    const char* compacted = document.WriteText(&compactLength, 4);
    Check(compacted != nullptr && compactLength == firstLength &&
          std::memcmp(compacted + 4, written.data(), firstLength + 1) == 0);
    return 0;
}
