#include "qvapi/StoreFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/FileReplace.h"

using namespace klxqv;

StoreFileText::~StoreFileText() { std::free(data); }

const char* StoreFilePath() {
    const char* path = std::getenv("QVAPI_STORE");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

StoreFileOutcome ReadStoreFile(const char* path, StoreFileText& text) {
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return errno == ENOENT ? StoreFileMissing : StoreFileUnreadable;
    size_t capacity = 4096;
    size_t size = 0;
    char* data = static_cast<char*>(std::malloc(capacity));
    bool ok = data != nullptr;
    while (ok) {
        if (size + 1 >= capacity) {
            char* grown = static_cast<char*>(std::realloc(data, capacity * 2));
            if (grown == nullptr) {
                ok = false;
                break;
            }
            data = grown;
            capacity *= 2;
        }
        size_t got = std::fread(data + size, 1, capacity - 1 - size, file);
        size += got;
        if (got == 0) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    if (!ok) {
        std::free(data);
        return StoreFileUnreadable;
    }
    data[size] = '\0';
    std::free(text.data);
    text.data = data;
    text.size = size;
    return StoreFileRead;
}

bool WriteStoreFile(const char* path, const char* text, uint32_t length) {
    size_t size = static_cast<size_t>(length) + 1;
    char* contents = static_cast<char*>(std::malloc(size));
    if (contents == nullptr) return false;
    std::memcpy(contents, text, length);
    contents[length] = '\n';
    bool ok = Platform::ReplaceFileContents(path, contents, size);
    std::free(contents);
    return ok;
}
