#include <quor/error.h>
#include <quor/lock.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lock_table.h"

namespace {

enum class Attempt { Held, Retry, Refused };

bool isShared(int mode)
{
    return (mode & LOCK_SH) != 0;
}
bool isExclusive(int mode)
{
    return (mode & LOCK_EX) != 0;
}

FILE *openLockFile(const char *path)
{
    // A FIFO planted in place of a lock file would hold the open for ever.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "r");
    if (!stream)
        close(fd);
    return stream;
}

Attempt tryOnce(unsigned wanted, int mode)
{
    unsigned held = 0;
    for (quor::lock::Entry *e = quor::lock::table(); e->bit; ++e) {
        if (!(e->bit & wanted))
            continue;
        if (e->stream) {
            ++e->count;
            held |= e->bit;
            if (isShared(e->mode) && isExclusive(mode)) {
                // Another reader may hold it too; turning a shared hold into an exclusive
                // one could never be granted while we keep it, so there is no point in waiting.
                quor::lock::release(held);
                return Attempt::Refused;
            }
            continue;
        }
        e->stream = openLockFile(e->path);
        if (!e->stream)
            continue;
        e->count = 1;
        held |= e->bit;
        if (flock(fileno(e->stream), mode) != 0) {
            quor::lock::release(held);
            return Attempt::Retry;
        }
        e->mode = mode;
    }
    if (held == wanted)
        return Attempt::Held;
    // Partial holds are given back before waiting, so that a process holding what we miss
    // and waiting for what we have can go on.
    quor::lock::release(held);
    return Attempt::Retry;
}

void sleep50ms()
{
    timespec left{0, 50 * 1000 * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Only the shared and exclusive flock modes take a lock; anything else (LOCK_UN among
// them) would let flock succeed without locking and report the lock as held.
bool validMode(int mode)
{
    int kind = mode & ~LOCK_NB;
    return kind == LOCK_SH || kind == LOCK_EX;
}

} // namespace

extern "C" int ErrSLIBFileLock(int request, int timeout)
{
    if (SLIBFileLockCheckDir() != 0)
        return -1;
    const int mode = request & QUOR_LOCK_MODE_MASK;
    const unsigned wanted = static_cast<unsigned>(request) & ~static_cast<unsigned>(QUOR_LOCK_MODE_MASK);
    if (timeout >= 0 && validMode(mode)) {
        const long long budget = static_cast<long long>(timeout) * 100;
        for (long long spent = 0;; spent += 5) {
            Attempt a = tryOnce(wanted, mode);
            if (a == Attempt::Held)
                return 0;
            if (a == Attempt::Refused || spent >= budget)
                break;
            sleep50ms();
        }
    }
    QUOR_ERR(QUOR_ERR_LOCK_FAILED);
    return -1;
}
