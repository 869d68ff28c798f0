// Files of the stand-in: the store file named by QVAPI_STORE and configuration files.
#pragma once

#include <cstddef>
#include <cstdint>

// A whole file, NUL-terminated, in one malloc'd buffer.
struct StoreFileText {
    char* data = nullptr;
    size_t size = 0;

    StoreFileText() = default;
    StoreFileText(const StoreFileText&) = delete;
    StoreFileText& operator=(const StoreFileText&) = delete;
    ~StoreFileText();
};

enum StoreFileOutcome { StoreFileRead, StoreFileMissing, StoreFileUnreadable };

// The value of QVAPI_STORE, or null when it is unset or empty.
const char* StoreFilePath();
// Reads the file at `path` whole.
StoreFileOutcome ReadStoreFile(const char* path, StoreFileText& text);
// Replaces the file at `path` by `length` bytes of `text` and a line end, through a temporary
// file that is renamed over it, so that the old contents stay whole until the new are complete.
bool WriteStoreFile(const char* path, const char* text, uint32_t length);
