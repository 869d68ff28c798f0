// Advisory locks on a lock file, taken by every process of the machine that shares a resource.
#pragma once

#include <cstdint>

namespace klxqv::Platform {

// A lock held on a lock file; released by ReleaseFileLock (or when the process ends).
struct FileLock {
    intptr_t handle = -1;  // the open lock file (a descriptor, or a Win32 handle), -1 when none
};

// Opens the lock file at `path` (creating it with `createMode`'s permission bits on POSIX
// systems) and waits until this process holds the lock: exclusive, or shared with other
// readers. flock on Linux, LockFileEx on Windows; two locks of one process conflict like those
// of two. Returns true with `lock` held; false, errno set (EACCES, EROFS, ENOENT ...), when the
// file can be neither opened nor created or the lock cannot be had.
bool TakeFileLock(const char* path, bool exclusive, unsigned createMode, FileLock& lock);

// Releases a held lock and closes its file; a lock not held is left alone.
void ReleaseFileLock(FileLock& lock);

}  // namespace klxqv::Platform
