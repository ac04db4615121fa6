#include <quor/autoblock.h>
#include <quor/error.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <sys/stat.h>
#include <unistd.h>

#include "autoblock/autoblock_entry.h"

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

namespace quor::autoblock {

namespace {

// The same 30 seconds as the open tries, in short steps: adders queue behind one another for
// a few milliseconds each, and a one-second step would let a busy list starve them.
constexpr int kLockSteps = 600;
constexpr long kLockStepNs = 50 * 1000 * 1000;

void pause()
{
    timespec left{0, kLockStepNs};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The list made empty when there is none: with its final mode whatever the process's creation
// mask, by one adder only. 0, or -1 with the code set.
//
// The mode is 0644, not world-writable: the list is written only by root. An add replaces it
// by a rename inside /etc, which no other account can do, so writing by others would serve
// nothing but changing the list in place: any local account lifting a block or planting one.
// Every rewrite keeps the mode it finds.
int makeEmpty(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return 0;
        syslog(LOG_ERR, "%s:%d Fail to open [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, path, errno);
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    int ok = fchmod(fd, 0644);
    close(fd);
    if (ok != 0) {
        unlink(path);
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    return 0;
}

} // namespace

int LockCurrentList(const char *path)
{
    // Each add replaces the list by a rename, so the lock an adder waits for may be on a file
    // that is no longer the list once it is granted; the lock counts only on the file that
    // still is the list.
    int err = 0;
    for (int step = 0; step < kLockSteps; ++step) {
        int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) {
                err = errno;
                pause();
                continue;
            }
            if (makeEmpty(path) < 0)
                return -1;
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            err = errno;
            close(fd);
            pause();
            continue;
        }
        struct stat held, now;
        if (fstat(fd, &held) == 0 && stat(path, &now) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino)
            return fd;
        AutoBlockFileClose(fd);
    }
    errno = err;
    syslog(LOG_ERR, "%s:%d Open and lock [%s] failed exceeds try count for %d(%m)", QUOR_FILE, __LINE__, path, err);
    QUOR_ERR(QUOR_ERR_LOCK_FAILED);
    return -1;
}

} // namespace quor::autoblock
