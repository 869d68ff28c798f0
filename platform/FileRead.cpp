#include "platform/FileRead.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace klxqv::Platform {

#if defined(_WIN32)

bool OpenFileForReading(const char* path, ReadableFile& file) {
    file = ReadableFile();
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;  // a directory too: it needs backup semantics
    file.handle = reinterpret_cast<intptr_t>(handle);
    LARGE_INTEGER size;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size)) {
        file.sized = true;
        file.size = uint64_t(size.QuadPart);
    }
    return true;
}

long long ReadFromFile(ReadableFile& file, void* buffer, size_t bytes) {
    DWORD want = bytes > 0x40000000u ? 0x40000000u : DWORD(bytes);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.handle), buffer, want, &got, nullptr)) {
        // A pipe whose writer has gone is at its end, not broken.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return got;
}

void CloseFile(ReadableFile& file) {
    if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
}

#else

bool OpenFileForReading(const char* path, ReadableFile& file) {
    file = ReadableFile();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return false;
    }
    file.handle = fd;
    // A regular file reports its size; pipes, terminals and files such as those of /proc are
    // read to their end.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        file.sized = true;
        file.size = uint64_t(info.st_size);
    }
    return true;
}

long long ReadFromFile(ReadableFile& file, void* buffer, size_t bytes) {
    // A single read of Linux moves at most a little under 2 GB.
    size_t want = bytes > 0x40000000u ? 0x40000000u : bytes;
    for (;;) {
        ssize_t got = read(int(file.handle), buffer, want);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

void CloseFile(ReadableFile& file) {
    if (file.handle != -1) close(int(file.handle));
    file.handle = -1;
}

#endif

}  // namespace klxqv::Platform
