// Reading a file into memory the caller provides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klxqv::Platform {

// A file opened for reading.
struct ReadableFile {
    intptr_t handle = -1;  // the descriptor (a HANDLE on Windows)
    bool sized = false;    // a regular file, whose size in bytes `size` holds
    uint64_t size = 0;
};

// Opens the file at `path` for reading from its start. False when it cannot be opened: missing,
// no permission, or a directory.
bool OpenFileForReading(const char* path, ReadableFile& file);
// Reads up to `bytes` bytes at the file's position into `buffer`: the number read, 0 at the end
// of the file, -1 on a read error.
long long ReadFromFile(ReadableFile& file, void* buffer, size_t bytes);
// Closes an opened file; closing one that is not open does nothing.
void CloseFile(ReadableFile& file);

}  // namespace klxqv::Platform
