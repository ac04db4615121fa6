#include "internal/shared_dir.h"

#include <quor/error.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quor::file {

namespace {

std::string DirOf(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    if (!slash)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, (size_t)(slash - path));
}

bool IsPlanted(const struct stat &st)
{
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

int RemovePlanted(const char *path)
{
    if (unlink(path) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d cannot remove [%s], a link or special file in a shared directory: (%d) %s", QUOR_FILE,
               __LINE__, path, errno, std::strerror(errno));
        return -1;
    }
    syslog(LOG_ERR, "%s:%d removed [%s]: a link or special file in a shared directory", QUOR_FILE, __LINE__, path);
    return 0;
}

} // namespace

bool InSharedDir(const char *path)
{
    struct stat st;
    if (!path || stat(DirOf(path).c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
}

int ClearSharedEntry(const char *path)
{
    if (!InSharedDir(path))
        return 0;
    struct stat st;
    if (lstat(path, &st) != 0 || !IsPlanted(st))
        return 0;
    return RemovePlanted(path);
}

int OpenForUpdate(const char *path, mode_t mode)
{
    if (!InSharedDir(path)) {
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, mode);
        return fd;
    }
    // A few rounds, for a user who keeps planting entries between our steps; each round
    // either opens a regular file or removes what was planted.
    for (int round = 0; round < 4; ++round) {
        int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            close(fd);
            if (RemovePlanted(path) != 0)
                return -1;
        } else if (errno == ELOOP || errno == ENXIO || errno == EOPNOTSUPP || errno == ENODEV) {
            // a link (O_NOFOLLOW), or a socket or device that cannot be opened this way
            if (RemovePlanted(path) != 0)
                return -1;
        } else if (errno != ENOENT) {
            return -1;
        }
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace quor::file
