// The errno value that tells a caller the reason of a failed Win32 file call (Windows only).
#pragma once

#include <windows.h>

#include <cerrno>

namespace klxqv::Platform {

inline int Win32ErrorNumber(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    default:
        return EIO;
    }
}

}  // namespace klxqv::Platform
