// Replacing a file's contents so that neither a crash nor a failed write leaves half a file.
#pragma once

#include <cstddef>

namespace klxqv::Platform {

// Writes `size` bytes to a new temporary file in the folder of the file that `path` names,
// flushes it to the disk and only then renames it over that file. A symbolic link is kept: the
// file it leads to is replaced (ResolveFileLinks). A file that exists keeps its mode (and, where
// the system lets the writer give it, its owner and group); on POSIX systems a new one is
// readable and writable by its owner only. Returns true when the file holds the new bytes.
// False, with the file as it was, the temporary file removed and errno telling why, when any
// step failed: EACCES, EPERM or EROFS when the user may not write the file (its mode, a
// read-only attribute on Windows) or its folder; EISDIR or EINVAL when it is a folder or not a
// regular file; ELOOP for links that loop; the write's own error (ENOSPC, EFBIG, EIO ...) when
// the text could not be written whole.
bool ReplaceFileContents(const char* path, const char* bytes, size_t size);

// The file that `path` finally names: the path itself, or where it is a symbolic link the
// link's target, followed through further links (a relative target counts from the link's
// folder). A missing file ends the chain, so a link to a file not yet made leads to where it
// will be. Returns a new string for std::free; null, errno set, when memory ran out or the
// links loop (ELOOP). On Windows the path itself.
char* ResolveFileLinks(const char* path);

}  // namespace klxqv::Platform
