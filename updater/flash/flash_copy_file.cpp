/*
 * Writes a partition image to an MTD device, either from a file or from bytes in memory. Both
 * CopyToDevice overloads build a ChunkSource and pass it to CopyChunks. CopyChunks writes each
 * chunk, marks it done, closes the device, and then compares the byte count with the expected
 * total. UPDTCopyFile is the C entry point: the whole file, with progress.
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

// Writes the chunks of in to the device szDevice, from its start.
int CopyChunks(ChunkSource &in, const char *szSource, const char *szDevice, int64_t llExpected, int cbChunk)
{
    quor::mtd::Handle dev(QUORMTDOpen(szDevice, O_WRONLY));
    if (!dev.ok()) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szDevice, errno,
               strerror(errno));
        return -1;
    }
    // The buffer must hold cbChunk bytes, because the ChunkSource was built with the same chunk
    // size.
    quor::HeapPtr<char> buf(static_cast<char *>(malloc((size_t)cbChunk)));
    if (!buf) {
        syslog(LOG_ERR, "%s:%d(%s) malloc [%d] fail: (%d) %s.", QUOR_FILE, __LINE__, __func__, cbChunk, errno,
               strerror(errno));
        return -1;
    }

    ssize_t n;
    while ((n = in.Next(buf.get())) > 0) {
        ssize_t w = QUORMTDWrite(dev.h, buf.get(), (size_t)n);
        // A short write fails the attempt; it is not retried.
        if (w != n) {
            syslog(LOG_ERR, "%s:%d(%s) write file [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szDevice, errno,
                   strerror(errno));
            return -1;
        }
        // Done comes only after a full write, so cbDone counts bytes that reached the device.
        in.Done(n);
    }
    // The loop ends on 0 (end of source or limit) or on a read error.
    if (n < 0) {
        syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szSource, errno,
               strerror(errno));
        return -1;
    }
    // The driver may report a failed program only when the device is closed.
    if (dev.Close() != 0) {
        syslog(LOG_ERR, "%s:%d(%s) write file [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szDevice, errno,
               strerror(errno));
        return -1;
    }
    // A source that ended early (truncated, or replaced since it was measured) left the
    // partition with part of an image: that attempt failed.
    if (llExpected >= 0 && in.cbDone != (uint64_t)llExpected) {
        syslog(LOG_ERR, "%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.", QUOR_FILE, __LINE__,
               __func__, szSource, (unsigned long long)in.cbDone, (unsigned long long)llExpected, errno,
               strerror(errno));
        return -1;
    }
    return 0;
}

} // namespace

int CopyToDevice(const char *szSource, const char *szDevice, int64_t llExpected, int cbChunk, int64_t llLimit,
                 bool bProgress)
{
    // An expected size of 0 is refused. A negative size skips the length check.
    if (!szSource || !szDevice || llExpected == 0 || cbChunk <= 0)
        return -1;

    UniqueFd src(OpenSource(szSource));
    if (src.get() < 0) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", QUOR_FILE, __LINE__, __func__, szSource, errno,
               strerror(errno));
        return -1;
    }
    // The fields are fd, cbChunk, llLimit, bProgress, in declaration order.
    ChunkSource in{src.get(), (size_t)cbChunk, llLimit, bProgress};
    return CopyChunks(in, szSource, szDevice, llExpected, cbChunk);
}

int CopyToDevice(const std::vector<unsigned char> &image, const char *szName, const char *szDevice, int cbChunk,
                 bool bProgress)
{
    if (!szName || !szDevice || image.empty() || cbChunk <= 0)
        return -1;
    // The fd is -1 and never read, since pBytes is set. There is no limit, and the expected size
    // is the image size, so a partial copy fails.
    ChunkSource in{-1, (size_t)cbChunk, -1, bProgress};
    in.pBytes = &image;
    return CopyChunks(in, szName, szDevice, (int64_t)image.size(), cbChunk);
}

} // namespace updt

int UPDTCopyFile(const char *szSource, const char *szDevice, int64_t llExpected, int cbChunk)
{
    // A limit of -1 copies the whole file and counts it as progress.
    return updt::CopyToDevice(szSource, szDevice, llExpected, cbChunk, -1, true);
}
