/*
 * Loads a file whole into one buffer, replaces a file's contents, and guards a store with a lock
 * file beside it. Reading and writing do not take the lock themselves: the caller keeps a
 * StoreLock alive around them, and its destructor gives the lock up. Failures are sorted by errno,
 * so it has to be read before another library call can change it.
 */
#include "qvapi/StoreFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/FileReplace.h"
#include "qvapi/QVAPI.h"

using namespace klxqv;

namespace {

// The user may not write there: the file's mode, a read-only attribute, the folder's mode or
// a read-only file system.
bool MayNotWrite(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The permission bits of a lock file made for the store at `target`: those of the store (so
// that whoever shares the store can take its lock), or its owner's alone for a new store.
unsigned LockMode(const char* target) {
    struct stat info;
    // Masking with 0666 drops execute bits, and 0600 is added so that the owner can open the lock
    // file: a store of mode 0440 gives 0640.
    return stat(target, &info) == 0 ? static_cast<unsigned>(info.st_mode & 0666) | 0600u : 0600u;
}

}  // namespace

StoreFileText::~StoreFileText() { std::free(data); }

const char* StoreFilePath() {
    const char* path = std::getenv("QVAPI_STORE");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

StoreFileOutcome ReadStoreFile(const char* path, StoreFileText& text) {
    // Cleared first, so that an old ENOENT is not taken for a missing file if fopen fails without
    // setting errno.
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return errno == ENOENT ? StoreFileMissing : StoreFileUnreadable;
    size_t capacity = 4096;
    size_t size = 0;
    char* data = static_cast<char*>(std::malloc(capacity));
    bool ok = data != nullptr;
    while (ok) {
        // One byte stays reserved for the NUL. The first read takes up to 4095 bytes; a file of
        // exactly that size doubles the buffer to 8192 before the read that finds the end.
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
    // Freed only now, so a failed read leaves the earlier contents of text in place.
    std::free(text.data);
    text.data = data;
    text.size = size;
    return StoreFileRead;
}

uint32_t WriteStoreFile(const char* path, const char* text, uint32_t length) {
    // Widened before adding, so that where size_t has 64 bits the largest length does not wrap to
    // 0.
    size_t size = static_cast<size_t>(length) + 1;
    char* contents = static_cast<char*>(std::malloc(size));
    if (contents == nullptr) return QV_E_OUT_OF_MEMORY;
    std::memcpy(contents, text, length);
    contents[length] = '\n';
    const bool ok = Platform::ReplaceFileContents(path, contents, size);
    const int error = errno;
    std::free(contents);
    return ok ? QV_OK : MayNotWrite(error) ? QV_E_STORE_READ_ONLY : QV_E_STORE_FILE;
}

StoreLock::~StoreLock() { Platform::ReleaseFileLock(lock); }

uint32_t StoreLock::Take(const char* path, bool exclusive) {
    char* target = Platform::ResolveFileLinks(path);
    const size_t length = target != nullptr ? std::strlen(target) : 0;
    char* lockPath = target != nullptr ? static_cast<char*>(std::malloc(length + 6)) : nullptr;
    if (lockPath == nullptr) {
        std::free(target);
        // If target is null, errno still tells why resolving failed; if not, the failed step was
        // the malloc.
        return errno == ENOMEM || target != nullptr ? QV_E_OUT_OF_MEMORY : QV_E_STORE_FILE;
    }
    std::memcpy(lockPath, target, length);
    std::memcpy(lockPath + length, ".lock", 6);
    const bool held = Platform::TakeFileLock(lockPath, exclusive, LockMode(target), lock);
    const int error = errno;
    std::free(lockPath);
    std::free(target);
    if (held || !exclusive) return QV_OK;
    return MayNotWrite(error) ? QV_E_STORE_READ_ONLY : QV_E_STORE_FILE;
}
