// File replacement through a temporary file in the target's folder: checked, written whole,
// flushed, given the target's mode, then renamed over the target. Any failure removes the
// temporary file and leaves the target as it was.
#include "platform/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "platform/Win32Errors.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace klxqv::Platform {

namespace {

// A new string (for std::free): the first `headLength` bytes of `head`, then `tail`; null with
// errno ENOMEM when memory ran out.
char* Joined(const char* head, size_t headLength, const char* tail) {
    const size_t tailLength = std::strlen(tail);
    char* joined = static_cast<char*>(std::malloc(headLength + tailLength + 1));
    if (joined == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(joined, head, headLength);
    std::memcpy(joined + headLength, tail, tailLength + 1);
    return joined;
}

char* WithSuffix(const char* path, const char* suffix) { return Joined(path, std::strlen(path), suffix); }

}  // namespace

#if defined(_WIN32)

namespace {

// A new temporary file beside `path`, opened for writing; its name in *name (for std::free).
HANDLE CreateTemporary(const char* path, char** name) {
    static volatile LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".tmp.%08lx.%04lx", static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(InterlockedIncrement(&counter) & 0xFFFF));
        *name = WithSuffix(path, suffix);
        if (*name == nullptr) return INVALID_HANDLE_VALUE;
        HANDLE file = CreateFileA(*name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        std::free(*name);
        *name = nullptr;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            errno = Win32ErrorNumber(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    errno = EEXIST;
    return INVALID_HANDLE_VALUE;
}

bool WriteWhole(HANDLE file, const char* bytes, size_t size) {
    while (size != 0) {
        const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
        DWORD wrote = 0;
        if (!WriteFile(file, bytes, chunk, &wrote, nullptr) || wrote == 0) {
            errno = Win32ErrorNumber(GetLastError());
            return false;
        }
        bytes += wrote;
        size -= wrote;
    }
    if (!FlushFileBuffers(file)) {
        errno = Win32ErrorNumber(GetLastError());
        return false;
    }
    return true;
}

}  // namespace

char* ResolveFileLinks(const char* path) { return WithSuffix(path, ""); }

bool ReplaceFileContents(const char* path, const char* bytes, size_t size) {
    const DWORD attributes = GetFileAttributesA(path);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return false;
    }
    // The read-only attribute is the owner's "do not write"; a rename would pass over it.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        errno = EACCES;
        return false;
    }
    char* temporary = nullptr;
    HANDLE file = CreateTemporary(path, &temporary);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteWhole(file, bytes, size);
    int error = errno;
    ok = CloseHandle(file) && ok;
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (ok && exists && (attributes & kept) != 0) SetFileAttributesA(temporary, attributes & kept);
    if (ok && !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = Win32ErrorNumber(GetLastError());
    }
    if (!ok) DeleteFileA(temporary);
    std::free(temporary);
    if (!ok) errno = error != 0 ? error : EIO;
    return ok;
}

#else

namespace {

const int MaxLinks = 40;

// The folder part of `path` with its slash ("dir/" of "dir/file"), or "" for a bare name.
size_t FolderLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? size_t(slash - path) + 1 : 0;
}

// The text of the link at `path`, as a new string; null with errno set on failure.
char* ReadLink(const char* path, size_t expected) {
    for (size_t capacity = expected + 2;; capacity *= 2) {
        char* text = static_cast<char*>(std::malloc(capacity));
        if (text == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        const ssize_t length = readlink(path, text, capacity);
        if (length >= 0 && size_t(length) < capacity) {
            text[length] = '\0';
            return text;
        }
        std::free(text);
        if (length < 0) return nullptr;
    }
}

// The path that the link at `link` with the text `target` leads to.
char* FollowLink(const char* link, const char* target) {
    return Joined(link, target[0] == '/' ? 0 : FolderLength(link), target);
}

// Refuses a target that is no regular file or that the user may not write.
bool CheckTarget(const char* target, const struct stat& existing) {
    if (S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(existing.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // A rename needs only the folder's permission; the file's own mode is the owner's word.
    return faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) == 0;
}

bool WriteWhole(int fd, const char* bytes, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = write(fd, bytes + done, size - done);
        if (wrote > 0) {
            done += size_t(wrote);
        } else if (wrote == 0) {
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return fsync(fd) == 0;
}

// The temporary file takes the target's owner, group (as far as the writer may give them) and
// mode; mkstemp made it private.
bool TakeOver(int fd, const struct stat& existing) {
    if ((existing.st_uid != geteuid() || existing.st_gid != getegid()) &&
        fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
        errno = 0;  // not allowed to give the file away: it stays the writer's, as a new file would
    }
    return fchmod(fd, existing.st_mode & 07777) == 0;
}

// Makes the rename durable: the folder's entry is flushed too. Failures here change nothing.
void FlushFolder(const char* target) {
    const size_t folder = FolderLength(target);
    char* name = folder != 0 ? Joined(target, folder, "") : nullptr;
    if (folder != 0 && name == nullptr) return;
    const int fd = open(name != nullptr ? name : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    std::free(name);
}

// Writes, flushes and renames; false (errno set, the temporary file still there) on failure.
// SIGXFSZ is held back meanwhile, so that a file-size limit fails the write with EFBIG and the
// temporary file is removed before the signal takes its course.
bool WriteAndRename(int fd, const char* temporary, const char* target, const struct stat* existing,
                    const char* bytes, size_t size) {
    sigset_t sizeSignal;
    sigset_t before;
    sigemptyset(&sizeSignal);
    sigaddset(&sizeSignal, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &sizeSignal, &before);
    bool ok = (existing == nullptr || TakeOver(fd, *existing)) && WriteWhole(fd, bytes, size);
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary, target) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) unlink(temporary);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return ok;
}

}  // namespace

char* ResolveFileLinks(const char* path) {
    char* current = WithSuffix(path, "");
    for (int hops = 0; current != nullptr; ++hops) {
        struct stat info;
        if (lstat(current, &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        if (hops == MaxLinks) {
            std::free(current);
            errno = ELOOP;
            return nullptr;
        }
        char* target = ReadLink(current, size_t(info.st_size));
        char* next = target != nullptr ? FollowLink(current, target) : nullptr;
        std::free(target);
        std::free(current);
        current = next;
    }
    return nullptr;
}

bool ReplaceFileContents(const char* path, const char* bytes, size_t size) {
    char* target = ResolveFileLinks(path);
    if (target == nullptr) return false;
    struct stat existing;
    const bool exists = stat(target, &existing) == 0;
    char* temporary = nullptr;
    bool ok = (!exists || CheckTarget(target, existing)) && (temporary = WithSuffix(target, ".tmp.XXXXXX")) != nullptr;
    const int fd = ok ? mkstemp(temporary) : -1;
    ok = fd >= 0 && WriteAndRename(fd, temporary, target, exists ? &existing : nullptr, bytes, size);
    const int error = errno;
    if (ok) FlushFolder(target);
    std::free(temporary);
    std::free(target);
    errno = error;
    return ok;
}

#endif

}  // namespace klxqv::Platform
