/*
 * Sends the new flash address and size of the partition behind szDev to the driver in one
 * set-geometry call; only a null path fails the check.
 */
#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <syslog.h>

extern "C" int QUORMTDModifyPartitionSize(const char *szDev, uint32_t ulAddress, uint32_t ulSize)
{
    quor::UniqueFd fd(quor::mtd::OpenForChange(szDev, true, __func__, __LINE__));
    if (!fd.ok())
        return -1;
    QUORMTDGeometry geometry{ulAddress, ulSize};
    if (ioctl(fd.get(), QUOR_MTD_SET_GEOMETRY, &geometry) != 0) {
        syslog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDev, errno);
        return -1;
    }
    return 0;
}
