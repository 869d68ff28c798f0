#include "tools/ToolCommon.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xml/XmlDocument.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

using namespace klxqv;

InputText::~InputText() { std::free(data); }

namespace {

// Standard input and output carry the bytes of a document unchanged: on Windows they start in
// text mode, which would turn LF into CR LF on the way out and CR LF into LF on the way in.
void UseBinaryMode(FILE* stream) {
#if defined(_WIN32)
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

// Reads the rest of `stream` into one buffer of `hint` bytes (plus the NUL). A regular file's
// size is known, so it is read with that one allocation; when the stream holds more than the
// hint (a pipe, a file still growing, a file of the kernel that reports no size), the buffer
// doubles. The first byte is read before anything is allocated, so that a directory or an
// unreadable stream reports its own error rather than one caused by a bogus size.
bool ReadAll(FILE* stream, size_t hint, InputText& input) {
    int first = std::fgetc(stream);
    if (first == EOF) {
        if (std::ferror(stream)) return false;
        input.data = static_cast<char*>(std::malloc(1));
        if (!input.data) {
            errno = ENOMEM;
            return false;
        }
        input.data[0] = '\0';
        input.size = 0;
        return true;
    }
    size_t capacity = hint > 0 ? hint : size_t(1) << 16;
    if (capacity == SIZE_MAX) --capacity;
    char* buffer = static_cast<char*>(std::malloc(capacity + 1));
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    buffer[0] = char(first);
    size_t size = 1;
    for (;;) {
        size += std::fread(buffer + size, 1, capacity - size, stream);
        if (size < capacity) break;  // end of the stream, or an error
        int next = std::fgetc(stream);
        if (next == EOF) break;
        size_t grown = capacity <= (SIZE_MAX - 1) / 2 ? capacity * 2 : 0;
        char* larger = grown ? static_cast<char*>(std::realloc(buffer, grown + 1)) : nullptr;
        if (!larger) {
            std::free(buffer);
            errno = ENOMEM;
            return false;
        }
        buffer = larger;
        capacity = grown;
        buffer[size++] = char(next);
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

// The bytes from the current position to the end, when the stream can tell; 0 otherwise.
size_t RemainingSize(FILE* stream) {
    long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(stream);
    if (std::fseek(stream, here, SEEK_SET) != 0) return 0;
    return end > here ? size_t(end - here) : 0;
}

}  // namespace

bool ReadInput(const char* path, InputText& input) {
    bool isStdin = std::strcmp(path, "-") == 0;
    errno = 0;
    if (isStdin) UseBinaryMode(stdin);
    FILE* stream = isStdin ? stdin : std::fopen(path, "rb");
    bool ok = false;
    if (stream) {
        size_t hint = RemainingSize(stream);
        errno = 0;
        ok = ReadAll(stream, hint, input);
        if (!ok && errno == 0) errno = EIO;
        if (!isStdin) std::fclose(stream);
    }
    if (!ok) std::fprintf(stderr, "klxqv: %s: %s\n", isStdin ? "standard input" : path, std::strerror(errno));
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
    if (!path) UseBinaryMode(stdout);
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

bool IsHelpOption(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

int UnknownOption(const char* command, const char* arg) {
    return UsageError(std::string(command) + ": unknown option '" + arg + "' (try 'klxqv " + command + " --help')");
}
