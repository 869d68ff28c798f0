#include "platform/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace klxqv::Platform {

bool ReplaceFileContents(const char* path, const char* bytes, size_t size) {
    size_t pathLength = std::strlen(path);
    char* temporary = static_cast<char*>(std::malloc(pathLength + 16));
    if (temporary == nullptr) return false;
    std::memcpy(temporary, path, pathLength);
#if defined(_WIN32)
    std::snprintf(temporary + pathLength, 16, ".%08lx.tmp", static_cast<unsigned long>(GetCurrentProcessId()));
    bool ok = false;
    std::FILE* file = std::fopen(temporary, "wb");
    if (file != nullptr) {
        ok = std::fwrite(bytes, 1, size, file) == size;
        ok = std::fflush(file) == 0 && ok;
        ok = std::fclose(file) == 0 && ok;
        ok = ok && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!ok) DeleteFileA(temporary);
    }
#else
    std::memcpy(temporary + pathLength, ".tmp.XXXXXX", 12);
    bool ok = false;
    int fd = mkstemp(temporary);
    if (fd >= 0) {
        // mkstemp makes the file private; a file being replaced keeps its own mode.
        struct stat existing;
        ok = stat(path, &existing) != 0 || fchmod(fd, existing.st_mode & 07777) == 0;
        for (size_t done = 0; ok && done < size;) {
            ssize_t wrote = write(fd, bytes + done, size - done);
            if (wrote > 0) {
                done += static_cast<size_t>(wrote);
            } else if (wrote == 0 || errno != EINTR) {
                ok = false;
            }
        }
        ok = ok && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && std::rename(temporary, path) == 0;
        if (!ok) unlink(temporary);
    }
#endif
    std::free(temporary);
    return ok;
}

}  // namespace klxqv::Platform
