#include <quor/error.h>
#include <quor/lock.h>

#include <fcntl.h>
#include <syslog.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "lock_table.h"

extern "C" int SLIBFileLockCheckDir(void)
{
    // lstat, not stat, and without the final slash (which would resolve a link): "/tmp" is
    // writable by everyone, and a planted link in place of the directory must not become the
    // place where lock files are created.
    struct stat st;
    if (lstat("/tmp/lock", &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (mkdir(QUOR_LOCK_DIR, 0700) != 0 || chmod(QUOR_LOCK_DIR, 0755) != 0) {
            QUOR_ERR(QUOR_ERR_LOCK_DIR_UNAVAILABLE);
            return -1;
        }
    }
    for (const quor::lock::Entry *e = quor::lock::table(); e->bit; ++e) {
        bool there = lstat(e->path, &st) == 0;
        if (there && S_ISREG(st.st_mode))
            continue;
        // Never follow a planted link (it would create or open someone else's file), and
        // never wait on a planted FIFO: such an entry is replaced by a fresh, empty file.
        if (there && !S_ISDIR(st.st_mode)) {
            if (unlink(e->path) != 0 && errno != ENOENT) {
                QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
                return -1;
            }
            syslog(LOG_ERR, "%s:%d removed [%s]: a link or special file in the lock directory", QUOR_FILE, __LINE__,
                   e->path);
        }
        int fd = open(e->path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST && lstat(e->path, &st) == 0 && S_ISREG(st.st_mode))
            continue; // made meanwhile by another process
        if (fd < 0) {
            QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
            return -1;
        }
        close(fd);
    }
    return 0;
}
