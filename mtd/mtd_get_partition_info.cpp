/*
 * Walks the FIS directory device 256 bytes a read until the erased end record, counting the
 * entries and, when given a buffer, copying each one in order.
 */
#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>

extern "C" int QUORMTDGetPartitionInfo(const char *szDev, void *pBuf, int cbBuf, int *pcbUsed)
{
    // No buffer and size 0 counts; a size without a buffer is a caller's mistake.
    const bool bCopy = pBuf != nullptr;
    if (szDev == nullptr || pcbUsed == nullptr || (bCopy && cbBuf <= 0) || (!bCopy && cbBuf != 0)) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    quor::UniqueFd fd(open(szDev, O_RDONLY));
    if (!fd.ok()) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    unsigned char record[QUOR_FIS_ENTRY_SIZE];
    auto *pOut = static_cast<unsigned char *>(pBuf);
    int nEntries = 0;
    for (;;) {
        // A directory that fills its partition without an end record ends in a short read.
        ssize_t n = read(fd.get(), record, sizeof record);
        if (n != static_cast<ssize_t>(sizeof record)) {
            syslog(LOG_ERR, "%s(%d): failed to read from %s(errno = %d)", __func__, __LINE__, szDev, errno);
            return -1;
        }
        // The end record is neither counted nor copied.
        if (QUORFISIsEnd(record))
            break;
        ++nEntries;
        if (bCopy) {
            // Checked before each copy, in 64 bits: with cbBuf 512 and three entries the third
            // needs 768 bytes, so the call fails after copying two.
            if (static_cast<long long>(nEntries) * QUOR_FIS_ENTRY_SIZE > cbBuf) {
                syslog(LOG_ERR, "%s(%d): not enough memory", __func__, __LINE__);
                return -1;
            }
            std::memcpy(pOut + static_cast<size_t>(nEntries - 1) * QUOR_FIS_ENTRY_SIZE, record, sizeof record);
        }
    }
    *pcbUsed = nEntries * QUOR_FIS_ENTRY_SIZE;
    // Count mode returns the same number, so a caller can size a buffer as the result times 256
    // and call again.
    return nEntries;
}
