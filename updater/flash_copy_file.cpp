/*
 * Copies a source file onto a device in chunks of cbChunk bytes, stopping at the end of the source
 * or at the optional llLimit. Each chunk is read and then written once, and its length is added to
 * the run's progress when bProgress is set. Closing the device is checked as part of the copy.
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

int CopyToDevice(const char *szSource, const char *szDevice, int64_t llExpected, int cbChunk,
                 int64_t llLimit, bool bProgress)
{
    // Null paths, an expected size of 0 or a chunk size that is not positive fail before anything
    // is opened.
    if (!szSource || !szDevice || llExpected == 0 || cbChunk <= 0)
        return -1;

    Fd src(open(szSource, O_RDONLY | O_CLOEXEC));
    if (src.fd < 0) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__,
               szSource, errno, strerror(errno));
        return -1;
    }
    Fd dev(open(szDevice, O_WRONLY | O_CLOEXEC));
    if (dev.fd < 0) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__,
               szDevice, errno, strerror(errno));
        return -1;
    }
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char *>(malloc((size_t)cbChunk)), free);
    if (!buf) {
        syslog(LOG_ERR, "%s:%d(%s) malloc [%d] fail: (%d) %s.", QUOR_FILE, __LINE__, __func__,
               cbChunk, errno, strerror(errno));
        return -1;
    }

    uint64_t copied = 0;
    for (;;) {
        size_t want = (size_t)cbChunk;
        // With llLimit 40000 and cbChunk 16384, the reads ask for 16384, 16384 and then 7232
        // bytes, and the next want is 0, which ends the loop.
        if (llLimit >= 0)
            want = (size_t)std::min<uint64_t>(want, (uint64_t)llLimit - copied);
        if (want == 0)
            break;
        // errno is cleared so that the logged error belongs to this read.
        errno = 0;
        ssize_t n = read(src.fd, buf.get(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0) {
            syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", QUOR_FILE, __LINE__,
                   __func__, szSource, errno, strerror(errno));
            return -1;
        }
        // A short write is treated as a failure, with no retry of the rest.
        ssize_t w = write(dev.fd, buf.get(), (size_t)n);
        if (w != n) {
            syslog(LOG_ERR, "%s:%d(%s) write file [%s] error: (%d) %s.", QUOR_FILE, __LINE__,
                   __func__, szDevice, errno, strerror(errno));
            return -1;
        }
        copied += (uint64_t)n;
        if (bProgress) {
            // Bytes counted into the run's work are reported right away.
            gllWorkDone += n;
            WriteProgress();
        }
    }
    // The driver may report a failed program only when the device is closed.
    if (dev.Close() != 0) {
        syslog(LOG_ERR, "%s:%d(%s) write file [%s] error: (%d) %s.", QUOR_FILE, __LINE__,
               __func__, szDevice, errno, strerror(errno));
        return -1;
    }
    if (llExpected >= 0 && copied != (uint64_t)llExpected)
        syslog(LOG_ERR, "%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.",
               QUOR_FILE, __LINE__, __func__, szSource, (unsigned long long)copied,
               (unsigned long long)llExpected, errno, strerror(errno));
    return 0;
}

} // namespace updt

int UPDTCopyFile(const char *szSource, const char *szDevice, int64_t llExpected, int cbChunk)
{
    return updt::CopyToDevice(szSource, szDevice, llExpected, cbChunk, -1, true);
}
