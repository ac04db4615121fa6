#include <quor/autoblock.h>
#include <quor/error.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int kTries = 30;

} // namespace

extern "C" int AutoBlockFileOpen(const char *szPath, int flags, int lockMode)
{
    if (!szPath || flags < 0 || lockMode < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The mode matters only to a caller that creates the list: readable by the services,
    // written by root. No umask change, so nothing process-wide is left changed.
    int err = 0;
    for (int i = 0; i < kTries; ++i) {
        if (i > 0)
            sleep(1);
        int fd = open(szPath, flags | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == ENOENT) {
                QUOR_ERR(QUOR_ERR_FILE_NOT_FOUND);
                return -1;
            }
            err = errno;
            continue;
        }
        if (flock(fd, lockMode) == 0)
            return fd;
        err = errno;
        close(fd);
    }
    errno = err;
    syslog(LOG_ERR, "%s:%d Open and lock [%s] failed exceeds try count for %d(%m)", QUOR_FILE, __LINE__, szPath, err);
    QUOR_ERR(QUOR_ERR_LOCK_FAILED);
    return -1;
}
