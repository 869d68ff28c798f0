// Advisory file locks: flock on the lock file's descriptor on POSIX systems, LockFileEx on the
// first byte of the lock file on Windows. Both belong to the open file, so that the locks of
// two opens conflict even within one process.
#include "platform/FileLock.h"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>

#include "platform/Win32Errors.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace klxqv::Platform {

#if defined(_WIN32)

bool TakeFileLock(const char* path, bool exclusive, unsigned, FileLock& lock) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    // A lock file that this user may only read still serves for locking.
    if (file == INVALID_HANDLE_VALUE) {
        file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        errno = Win32ErrorNumber(GetLastError());
        return false;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(file, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at)) {
        errno = Win32ErrorNumber(GetLastError());
        CloseHandle(file);
        return false;
    }
    lock.handle = reinterpret_cast<intptr_t>(file);
    return true;
}

void ReleaseFileLock(FileLock& lock) {
    if (lock.handle == -1) return;
    HANDLE file = reinterpret_cast<HANDLE>(lock.handle);
    OVERLAPPED at = {};
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    lock.handle = -1;
}

#else

bool TakeFileLock(const char* path, bool exclusive, unsigned createMode, FileLock& lock) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(createMode & 0666));
    // A lock file that this user may only read still serves for locking.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        const int error = errno;
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) errno = error;
    }
    if (fd < 0) return false;
    int locked;
    do {
        locked = flock(fd, exclusive ? LOCK_EX : LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    lock.handle = fd;
    return true;
}

void ReleaseFileLock(FileLock& lock) {
    if (lock.handle == -1) return;
    const int fd = static_cast<int>(lock.handle);
    flock(fd, LOCK_UN);
    close(fd);
    lock.handle = -1;
}

#endif

}  // namespace klxqv::Platform
