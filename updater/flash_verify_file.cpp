/*
 * Checks that a device holds the same bytes as a file, comparing them chunk by chunk, and
 * optionally advances the shared progress counter. VerifyDevice reads a chunk from the file, reads
 * the same number of bytes from the device with ReadFull, and compares the two buffers. A read
 * error or any difference returns -1. A total that differs from llExpected is logged, and the call
 * still returns 0.
 */
#include "updater/flash_internal.h"

#include <quor/error.h>

#include <fcntl.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace updt {

namespace {

// Reads up to cb bytes, going on after short reads; returns the count or -1.
ssize_t ReadFull(int fd, char *p, size_t cb)
{
    size_t got = 0;
    while (got < cb) {
        ssize_t n = read(fd, p + got, cb - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // End of input: the count comes back smaller than cb, and the caller at the device read
        // treats that as a failure.
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

} // namespace

int VerifyDevice(const char *szFile, const char *szDevice, int64_t llExpected, int cbChunk,
                 int64_t llLimit, bool bProgress)
{
    // A negative llExpected turns off the final size check; zero is refused.
    if (!szFile || !szDevice || llExpected == 0 || cbChunk <= 0)
        return -1;

    Fd file(open(szFile, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__,
               szFile, errno, strerror(errno));
        return -1;
    }
    Fd dev(open(szDevice, O_RDONLY | O_CLOEXEC));
    if (dev.fd < 0) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__,
               szDevice, errno, strerror(errno));
        return -1;
    }
    std::unique_ptr<char, decltype(&free)> want(static_cast<char *>(malloc((size_t)cbChunk)), free);
    std::unique_ptr<char, decltype(&free)> have(static_cast<char *>(malloc((size_t)cbChunk)), free);
    if (!want || !have) {
        syslog(LOG_ERR, "%s:%d(%s) malloc [%d] fail: (%d) %s.", QUOR_FILE, __LINE__, __func__,
               cbChunk, errno, strerror(errno));
        return -1;
    }

    uint64_t verified = 0;
    for (;;) {
        size_t cb = (size_t)cbChunk;
        // A negative llLimit means no limit. Example: limit 10000, 8192 verified and a chunk of
        // 4096 give cb = 1808, and the next pass gets 0 and stops.
        if (llLimit >= 0)
            cb = (size_t)std::min<uint64_t>(cb, (uint64_t)llLimit - verified);
        if (cb == 0)
            break;
        errno = 0;
        ssize_t n = read(file.fd, want.get(), cb);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0) {
            syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", QUOR_FILE, __LINE__,
                   __func__, szFile, errno, strerror(errno));
            return -1;
        }
        // The device must give exactly as many bytes as the file chunk did, so a device that ends
        // first fails here.
        if (ReadFull(dev.fd, have.get(), (size_t)n) != n) {
            syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", QUOR_FILE, __LINE__,
                   __func__, szDevice, errno, strerror(errno));
            return -1;
        }
        if (memcmp(want.get(), have.get(), (size_t)n) != 0) {
            // The offset logged is the start of the chunk that differs, not the first differing
            // byte.
            syslog(LOG_ERR, "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX",
                   QUOR_FILE, __LINE__, __func__, szFile, szDevice,
                   (unsigned long long)verified);
            return -1;
        }
        verified += (uint64_t)n;
        if (bProgress) {
            // gllWorkDone is a global shared with WriteProgress, so it only moves when the caller
            // asks for progress.
            gllWorkDone += n;
            WriteProgress();
        }
    }
    if (llExpected >= 0 && verified != (uint64_t)llExpected)
        syslog(LOG_ERR, "%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.",
               QUOR_FILE, __LINE__, __func__, szFile, (unsigned long long)verified,
               (unsigned long long)llExpected, errno, strerror(errno));
    return 0;
}

} // namespace updt

int UPDTVerifyFile(const char *szFile, const char *szDevice, int64_t llExpected, int cbChunk)
{
    // A limit of -1 reads until the file ends.
    return updt::VerifyDevice(szFile, szDevice, llExpected, cbChunk, -1, true);
}
