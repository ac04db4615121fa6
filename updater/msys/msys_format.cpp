/*
 * Lays the MSys flash out afresh. UPDTMSysFormat passes the driver one unit count per partition
 * for all of /dev/mtd0 and turns its nonzero codes into logged failures. MSysFormatAs takes those
 * counts from a directory's entry sizes, so that an earlier table can be laid out again.
 */
#include "updater/msys/msys.h"
#include "updater/flash/flash_internal.h"

#include "mtd/mtd.h"

#include <syslog.h>

#include <cerrno>

int UPDTMSysFormat(const uint32_t *pulCounts, int nCounts)
{
    if (!pulCounts || nCounts != UPDT_MSYS_PARTITIONS) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    switch (QUORMTDMSysFormat("/dev/mtd0", UPDT_MSYS_UNITS, pulCounts)) {
    case 0:
        return 0;
    case -1:
        syslog(LOG_ERR, "%s(%d): failed to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
        return -1;
    case -2:
        syslog(LOG_ERR, "%s(%d): failed to format, errno = %d", __func__, __LINE__, errno);
        return -1;
    default:
        syslog(LOG_ERR, "%s(%d): failed to partition, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
}

namespace updt {

int MSysFormatAs(QUORFISDirectory dir, int rows)
{
    uint32_t counts[UPDT_MSYS_PARTITIONS] = {};
    // Sizes round up to whole 16384-byte units, so an entry of 20000 bytes gets (20000 + 16383) /
    // 16384 = 2. Slots past rows stay 0.
    for (int i = 0; i < rows && i < UPDT_MSYS_PARTITIONS; ++i)
        counts[i] =
            (QUORFISGetU32(QUORFISDirEntry(dir, i), QUOR_FIS_OFF_SIZE) + UPDT_MSYS_UNIT_SIZE - 1) / UPDT_MSYS_UNIT_SIZE;
    return UPDTMSysFormat(counts, UPDT_MSYS_PARTITIONS);
}

} // namespace updt
