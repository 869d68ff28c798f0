// Files of the stand-in: the store file named by QVAPI_STORE, its lock, and configuration files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/FileLock.h"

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
// QV_OK; QV_E_STORE_READ_ONLY when the user may not write the file or its folder;
// QV_E_STORE_FILE for any other failure.
uint32_t WriteStoreFile(const char* path, const char* text, uint32_t length);

// The lock of the store at `path`, held for one operation by every process that shares the
// store: shared to read it, exclusive to change it. It is an advisory lock on the file
// "<store>.lock" beside the file that the path finally names (links followed), so that every
// name of one store meets the same lock.
class StoreLock {
public:
    StoreLock() = default;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock();

    // Waits for the lock. QV_OK when held. When the lock file can be neither opened nor
    // created: a reader goes on without the lock (QV_OK; a store file is always replaced whole,
    // so it reads whole either way); a change is refused with QV_E_STORE_READ_ONLY (the folder
    // may not be written) or QV_E_STORE_FILE (any other reason, such as a missing folder).
    uint32_t Take(const char* path, bool exclusive);

private:
    klxqv::Platform::FileLock lock;
};
