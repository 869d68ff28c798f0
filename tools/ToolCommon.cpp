#include "tools/ToolCommon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xml/XmlDocument.h"

InputText::~InputText() { std::free(data); }

namespace {

// Standard input has no size to ask for: grow geometrically.
bool ReadStream(FILE* stream, InputText& input) {
    size_t capacity = 1 << 16;
    char* buffer = static_cast<char*>(std::malloc(capacity + 1));
    size_t size = 0;
    while (buffer) {
        size_t got = std::fread(buffer + size, 1, capacity - size, stream);
        size += got;
        if (got == 0) break;
        if (size == capacity) {
            capacity *= 2;
            char* grown = static_cast<char*>(std::realloc(buffer, capacity + 1));
            if (!grown) {
                std::free(buffer);
                buffer = nullptr;
            }
            buffer = grown;
        }
    }
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    if (std::ferror(stream)) {
        std::free(buffer);
        return false;
    }
    buffer[size] = '\0';
    input.data = buffer;
    input.size = size;
    return true;
}

}  // namespace

bool ReadInput(const char* path, InputText& input) {
    bool isStdin = std::strcmp(path, "-") == 0;
    FILE* stream = isStdin ? stdin : std::fopen(path, "rb");
    bool ok = false;
    if (stream) {
        long size = -1;
        if (!isStdin && std::fseek(stream, 0, SEEK_END) == 0) {
            size = std::ftell(stream);
            if (std::fseek(stream, 0, SEEK_SET) != 0) size = -1;
        }
        if (size >= 0) {
            // A regular file: one allocation of its size.
            input.data = static_cast<char*>(std::malloc(size_t(size) + 1));
            if (!input.data) {
                errno = ENOMEM;
            } else {
                input.size = std::fread(input.data, 1, size_t(size), stream);
                input.data[input.size] = '\0';
                ok = !std::ferror(stream);
            }
        } else {
            ok = ReadStream(stream, input);
        }
        if (!ok && errno == 0) errno = EIO;
        if (!isStdin) std::fclose(stream);
    }
    if (!ok) std::fprintf(stderr, "klxqv: %s: %s\n", path, std::strerror(errno));
    return ok;
}

void ReportParseError(const char* path, const char* text, const XmlDocument& document) {
    uint32_t offset = document.count;
    uint32_t line = 1;
    uint32_t lineStart = 0;
    for (uint32_t i = 0; i < offset && text[i]; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    std::fprintf(stderr, "%s:%u:%u: error %d: %s (byte %u)\n", path, line, offset - lineStart + 1,
                 int(document.parseErrorCode), document.ParseError(), offset);
}

bool ParseInput(const char* path, const InputText& input, XmlDocument& document) {
    if (document.Parse(input.data)) return true;
    ReportParseError(path, input.data, document);
    return false;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "klxqv: %s\n", message.c_str());
    return ExitUsage;
}

bool WriteOutput(const char* path, const char* bytes, size_t size) {
    FILE* stream = path ? std::fopen(path, "wb") : stdout;
    if (!stream) {
        std::fprintf(stderr, "klxqv: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes, 1, size, stream) == size;
    ok = (path ? std::fclose(stream) == 0 : std::fflush(stream) == 0) && ok;
    if (!ok) std::fprintf(stderr, "klxqv: %s: %s\n", path ? path : "standard output", std::strerror(errno));
    return ok;
}
