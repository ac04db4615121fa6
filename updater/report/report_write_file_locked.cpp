#include "updater/report/report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/owned.h"
#include "internal/shared_dir.h"

namespace {

constexpr int kFurtherAttempts = 20;
constexpr useconds_t kPauseMicroseconds = 337;

bool writeAllAt(int fd, const char *text, size_t len)
{
    off_t offset = 0;
    while (len > 0) {
        ssize_t n = pwrite(fd, text, len, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        len -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace

// The readers (the administration pages) take a shared lock; they must never see half a record,
// and they must never find the file empty, so it is overwritten in place and not truncated.
extern "C" int UPDTWriteFileLocked(const char *path, const char *text, int retry)
{
    if (!path || !text)
        return -1;
    // "/tmp" is everyone's: a planted link, FIFO, hard link or another user's file there is
    // replaced, never followed or written into, and its lock never waited for.
    quor::UniqueFd f(quor::file::OpenForUpdate(path, 0666));
    if (f.get() < 0) {
        UPDTLogUnwritable(path, errno);
        return -1;
    }

    bool locked = flock(f.get(), LOCK_EX | LOCK_NB) == 0;
    for (int attempt = 0; !locked && retry && attempt < kFurtherAttempts; ++attempt) {
        locked = flock(f.get(), LOCK_EX | LOCK_NB) == 0;
        if (!locked)
            usleep(kPauseMicroseconds);
    }
    if (!locked)
        return -2;

    int result = writeAllAt(f.get(), text, std::strlen(text)) ? 0 : -3;
    flock(f.get(), LOCK_UN);
    return result;
}
