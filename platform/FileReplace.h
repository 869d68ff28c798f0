// Replacing a file's contents so that a crash never leaves half a file.
#pragma once

#include <cstddef>

namespace klxqv::Platform {

// Writes `size` bytes to a new temporary file beside `path`, flushes it to the disk and renames
// it over `path`. A file that exists keeps its permissions; on POSIX systems a new one is
// readable and writable by its owner only. False (the temporary file removed, `path` as it was) when any step failed.
bool ReplaceFileContents(const char* path, const char* bytes, size_t size);

}  // namespace klxqv::Platform
