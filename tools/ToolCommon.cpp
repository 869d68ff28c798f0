#include "tools/ToolCommon.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/FileReplace.h"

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

// Whether something is at `path`: a file that cannot be opened for a reason other than its
// absence counts as there, so that a refusal errs on the side of the user's file.
bool FileExists(const char* path) {
    errno = 0;
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) return errno != ENOENT;
    std::fclose(stream);
    return true;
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

TextPlace PlaceOf(const char* text, size_t size, size_t offset) {
    if (offset > size) offset = size;
    uint32_t line = 1;
    size_t lineStart = 0;
    const char* end = text + offset;
    for (const char* at = text; at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (at == nullptr) break;
        ++line;
        lineStart = size_t(at - text) + 1;
    }
    return {line, uint32_t(offset - lineStart + 1)};
}

void ReportAt(const char* path, const InputText& input, size_t offset, const char* kind, const std::string& message) {
    TextPlace place = PlaceOf(input.data, input.size, offset);
    std::string line = std::string(path) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
                       kind + ": " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

void ReportError(const char* path, const InputText& input, size_t offset, int code, const char* message) {
    ReportAt(path, input, offset, ("error " + std::to_string(code)).c_str(),
             std::string(message) + " (byte " + std::to_string(offset) + ")");
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "klxqv: %s\n", message.c_str());
    return ExitUsage;
}

bool WriteOutput(const char* bytes, size_t size) {
    UseBinaryMode(stdout);
    bool ok = std::fwrite(bytes, 1, size, stdout) == size;
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok) std::fprintf(stderr, "klxqv: standard output: %s\n", std::strerror(errno));
    return ok;
}

int WriteDocument(const char* command, const char* path, const char* bytes, size_t size, bool lossy, bool force) {
    if (path == nullptr || std::strcmp(path, "-") == 0) return WriteOutput(bytes, size) ? ExitOk : ExitUsage;
    if (lossy && !force && FileExists(path)) {
        std::fprintf(stderr,
                     "klxqv: %s: %s not replaced: the output would not keep what the warnings above name "
                     "(--force replaces it all the same)\n",
                     command, path);
        return ExitRefused;
    }
    errno = 0;
    if (Platform::ReplaceFileContents(path, bytes, size)) return ExitOk;
    int reason = errno;
    std::fprintf(stderr, "klxqv: %s: not written (%s); the file is as it was\n", path,
                 reason != 0 ? std::strerror(reason) : "the replacement failed");
    return ExitUsage;
}
