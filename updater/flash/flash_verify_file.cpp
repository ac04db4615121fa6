/*
 * Checks that a flash device holds given bytes, reading it from offset 0 and comparing it chunk by
 * chunk. The bytes come from a ChunkSource, fed either by a regular file opened through OpenSource
 * or by an in-memory image. Both paths share VerifyChunks, which also demands the expected total
 * length when one is given.
 */
#include "updater/flash/flash_internal.h"

#include <quor/error.h>

#include <fcntl.h>
#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace updt {

namespace {

// Reads up to cb bytes of the device, going on after short reads; returns the count or -1.
ssize_t ReadFull(int handle, char *p, size_t cb)
{
    // Returns fewer than cb bytes only when the device reports its end; EINTR is retried and any
    // other error gives -1.
    size_t got = 0;
    while (got < cb) {
        ssize_t n = QUORMTDRead(handle, p + got, cb - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

// Compares the device szDevice from its start with the chunks of in.
int VerifyChunks(ChunkSource &in, const char *szFile, const char *szDevice, int64_t llExpected, int cbChunk)
{
    quor::mtd::Handle dev(QUORMTDOpen(szDevice, O_RDONLY));
    if (!dev.ok()) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szDevice, errno,
               strerror(errno));
        return -1;
    }
    quor::HeapPtr<char> want(static_cast<char *>(malloc((size_t)cbChunk)));
    quor::HeapPtr<char> have(static_cast<char *>(malloc((size_t)cbChunk)));
    if (!want || !have) {
        syslog(LOG_ERR, "%s:%d(%s) malloc [%d] fail: (%d) %s.", QUOR_FILE, __LINE__, __func__, cbChunk, errno,
               strerror(errno));
        return -1;
    }

    ssize_t n;
    // Each chunk from the source is compared with the same number of bytes read next from the
    // device, so the device offset always follows the source's.
    while ((n = in.Next(want.get())) > 0) {
        // A short count means the device ended before the source or the read failed.
        if (ReadFull(dev.h, have.get(), (size_t)n) != n) {
            syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szDevice, errno,
                   strerror(errno));
            return -1;
        }
        if (memcmp(want.get(), have.get(), (size_t)n) != 0) {
            syslog(LOG_ERR, "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX", QUOR_FILE, __LINE__, __func__,
                   szFile, szDevice, (unsigned long long)in.cbDone);
            return -1;
        }
        in.Done(n);
    }
    if (n < 0) {
        syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szFile, errno,
               strerror(errno));
        return -1;
    }
    // Agreeing with a source that ended early proves only that part of the image is there.
    if (llExpected >= 0 && in.cbDone != (uint64_t)llExpected) {
        syslog(LOG_ERR, "%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.", QUOR_FILE, __LINE__,
               __func__, szFile, (unsigned long long)in.cbDone, (unsigned long long)llExpected, errno, strerror(errno));
        return -1;
    }
    return 0;
}

} // namespace

int VerifyDevice(const char *szFile, const char *szDevice, int64_t llExpected, int cbChunk, int64_t llLimit,
                 bool bProgress)
{
    // llExpected of 0 is refused; a negative value skips the length check in VerifyChunks.
    if (!szFile || !szDevice || llExpected == 0 || cbChunk <= 0)
        return -1;

    UniqueFd file(OpenSource(szFile));
    if (file.get() < 0) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szFile, errno,
               strerror(errno));
        return -1;
    }
    // llLimit is passed on to the source; -1 is what every caller in this code passes.
    ChunkSource in{file.get(), (size_t)cbChunk, llLimit, bProgress};
    return VerifyChunks(in, szFile, szDevice, llExpected, cbChunk);
}

int VerifyDevice(const std::vector<unsigned char> &image, const char *szName, const char *szDevice, int cbChunk)
{
    if (!szName || !szDevice || image.empty() || cbChunk <= 0)
        return -1;
    // No file descriptor: the chunks come from pBytes, and the whole image must match, since its
    // size is the expected length.
    ChunkSource in{-1, (size_t)cbChunk, -1, true};
    in.pBytes = &image;
    return VerifyChunks(in, szName, szDevice, (int64_t)image.size(), cbChunk);
}

} // namespace updt

int UPDTVerifyFile(const char *szFile, const char *szDevice, int64_t llExpected, int cbChunk)
{
    // Counts progress and sets no byte limit.
    return updt::VerifyDevice(szFile, szDevice, llExpected, cbChunk, -1, true);
}
