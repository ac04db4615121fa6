// Files the system writes in directories where every local user may create entries ("/tmp"
// and its like: world-writable and sticky). Anyone can plant a link there, to make root write
// or create a file elsewhere, a FIFO, to make root wait for ever on open, a hard link to a file
// of root's, or a file of their own that root would then write into (and keep their lines, owner
// and mode, and any lock they hold on it). Entries are therefore opened without following links
// and without blocking, and only a regular file of our own with no other link is used; anything
// else found at the path is removed (and logged) or replaced by a fresh file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace quor::file {

// Whether the directory holding path is writable by every user and sticky.
bool InSharedDir(const char *path);

// Whether a file found in such a directory may be used as it is: a regular file owned by the
// process's effective user, with no other name.
bool OwnedAlone(const struct stat &st);

// In such a directory, removes what stands at path unless it is a file OwnedAlone() accepts or
// a directory, and logs it. 0, or -1 when it could not be removed. Elsewhere 0.
int ClearSharedEntry(const char *path);

// Opens path for reading and writing, without truncating, creating it (mode before the umask)
// when it is missing. In a shared directory anything but a file OwnedAlone() accepts is
// replaced by a fresh, empty file, made beside it and renamed over it, so that a user who keeps
// planting entries cannot win; elsewhere the file is opened as it is. A descriptor
// (close-on-exec), or -1 with errno set (EISDIR for a directory, which cannot be replaced).
int OpenForUpdate(const char *path, mode_t mode);

} // namespace quor::file
