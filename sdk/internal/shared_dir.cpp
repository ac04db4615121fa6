/*
 * Guards the files the system writes in world-writable sticky directories. InSharedDir decides,
 * from the directory that holds the path, whether the guard applies. ClearSharedEntry and
 * OpenForUpdate then check the lstat or fstat result with OwnedAlone to tell an acceptable file
 * from a planted entry. They either remove that entry or rename a fresh file over it, and
 * elsewhere paths are opened or left as they are.
 */
#include "internal/shared_dir.h"

#include <quor/error.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quor::file {

namespace {

// The text before the last "/": "/tmp/a.lock" gives "/tmp", "a.lock" gives "." and "/a.lock" gives
// "/".
std::string DirOf(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    if (!slash)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, (size_t)(slash - path));
}

// Directories are never counted as planted, so they are neither removed nor replaced here.
bool IsPlanted(const struct stat &st)
{
    return !S_ISDIR(st.st_mode) && !OwnedAlone(st);
}

void LogReplaced(const char *path, const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        syslog(LOG_ERR, "%s:%d removed [%s]: a file of another user or with other links in a shared directory",
               QUOR_FILE, __LINE__, path);
    else
        syslog(LOG_ERR, "%s:%d removed [%s]: a link or special file in a shared directory", QUOR_FILE, __LINE__, path);
}

int RemovePlanted(const char *path, const struct stat &st)
{
    if (unlink(path) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d cannot remove [%s], a link or special file in a shared directory: (%d) %s", QUOR_FILE,
               __LINE__, path, errno, std::strerror(errno));
        return -1;
    }
    // The ENOENT case is logged too, since the entry was there when lstat looked.
    LogReplaced(path, st);
    return 0;
}

// A fresh empty file of ours, made under a unique name beside path and renamed over whatever
// stands there. The descriptor, or -1 with errno set.
int ReplaceWithFresh(const char *path, mode_t mode)
{
    std::string tmp = std::string(path) + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The umask can only be read by setting it, so it is set to 0 and put straight back; mode 0666
    // under umask 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    // rename puts the new file at path in one step, and the descriptor keeps referring to the file
    // made here whatever later appears at path.
    if (fchmod(fd, mode & ~mask & 07777) != 0 || rename(tmp.c_str(), path) != 0) {
        int err = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

bool InSharedDir(const char *path)
{
    struct stat st;
    if (!path || stat(DirOf(path).c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
}

bool OwnedAlone(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

int ClearSharedEntry(const char *path)
{
    if (!InSharedDir(path))
        return 0;
    struct stat st;
    if (lstat(path, &st) != 0 || !IsPlanted(st))
        return 0;
    return RemovePlanted(path, st);
}

int OpenForUpdate(const char *path, mode_t mode)
{
    if (!InSharedDir(path)) {
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, mode);
        return fd;
    }
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps an open of a FIFO from waiting
    // for a writer.
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        if (OwnedAlone(st)) {
            // Blocking mode comes back once the file is accepted, so later reads and writes wait
            // as on any regular file.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        close(fd);
    } else if (errno == EISDIR) {
        return -1;
    }
    // Missing, or planted: a link (ELOOP under O_NOFOLLOW), a FIFO, device or socket, a file of
    // another user or one with a second name. What stood there is only logged once it is gone.
    struct stat before;
    bool planted = lstat(path, &before) == 0;
    if (planted && S_ISDIR(before.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    fd = ReplaceWithFresh(path, mode);
    if (fd >= 0 && planted)
        LogReplaced(path, before);
    return fd;
}

} // namespace quor::file
