// Files the system writes in directories where every local user may create entries ("/tmp"
// and its like: world-writable and sticky). Anyone can plant a link there, to make root write
// or create a file elsewhere, or a FIFO, to make root wait for ever on open. Entries are
// therefore opened without following links and without blocking; anything but a regular file
// found at the path is removed (and logged) and a fresh file is created exclusively.
#pragma once

#include <sys/types.h>

namespace quor::file {

// Whether the directory holding path is writable by every user and sticky.
bool InSharedDir(const char *path);

// In such a directory, removes what stands at path when it is a link or anything but a regular
// file or a directory, and logs it. 0, or -1 when it could not be removed. Elsewhere 0.
int ClearSharedEntry(const char *path);

// Opens path for reading and writing, without truncating, creating it (mode before the umask)
// when it is missing. In a shared directory a link or special file is replaced by a fresh
// file as above; elsewhere the file is opened as it is. A descriptor (close-on-exec), or -1
// with errno set.
int OpenForUpdate(const char *path, mode_t mode);

} // namespace quor::file
