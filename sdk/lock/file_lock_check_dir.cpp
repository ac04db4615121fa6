#include <quor/error.h>
#include <quor/lock.h>

#include <fcntl.h>
#include <syslog.h>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "lock_table.h"

namespace {

// Every acquisition prepares the directory, which would mean a status call per lock file each
// time. A directory whose entries were all found in order is remembered by its identity and
// times: no entry can be added, removed or renamed without changing its modification time, so
// while that is unchanged the entries are still the regular files found. A directory changed
// within the last second is not remembered, since a change within the same clock tick could
// leave its times as they were.
struct Seen {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {
    }, ctime{};
};

Seen gSeen;

bool unchangedSinceSeen(const struct stat &st)
{
    return gSeen.valid && gSeen.dev == st.st_dev && gSeen.ino == st.st_ino && gSeen.mtime.tv_sec == st.st_mtim.tv_sec &&
           gSeen.mtime.tv_nsec == st.st_mtim.tv_nsec && gSeen.ctime.tv_sec == st.st_ctim.tv_sec &&
           gSeen.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

void remember(const struct stat &before)
{
    struct stat st;
    const time_t settled = time(nullptr) - 1;
    gSeen.valid = lstat("/tmp/lock", &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == before.st_dev &&
                  st.st_ino == before.st_ino && st.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                  st.st_mtim.tv_nsec == before.st_mtim.tv_nsec && st.st_mtim.tv_sec < settled &&
                  st.st_ctim.tv_sec < settled;
    if (gSeen.valid) {
        gSeen.dev = st.st_dev;
        gSeen.ino = st.st_ino;
        gSeen.mtime = st.st_mtim;
        gSeen.ctime = st.st_ctim;
    }
}

} // namespace

extern "C" int SLIBFileLockCheckDir(void)
{
    // lstat, not stat, and without the final slash (which would resolve a link): "/tmp" is
    // writable by everyone, and a planted link in place of the directory must not become the
    // place where lock files are created.
    struct stat st;
    struct stat dir {};
    bool isDir = lstat("/tmp/lock", &dir) == 0 && S_ISDIR(dir.st_mode);
    if (isDir && unchangedSinceSeen(dir))
        return 0;
    gSeen.valid = false;
    if (!isDir) {
        // Processes starting together all find no directory: the one whose mkdir wins sets the
        // mode, the others go on with the directory it made.
        bool made = mkdir(QUOR_LOCK_DIR, 0700) == 0;
        bool ok = made ? chmod(QUOR_LOCK_DIR, 0755) == 0
                       : errno == EEXIST && lstat("/tmp/lock", &st) == 0 && S_ISDIR(st.st_mode);
        if (!ok) {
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
    if (isDir)
        remember(dir);
    return 0;
}
