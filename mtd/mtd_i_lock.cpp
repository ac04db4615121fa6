/*
 * Locks or unlocks the whole device with one MEMLOCK or MEMUNLOCK call on the region from offset 0
 * to the reported size.
 */
#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <syslog.h>

extern "C" int QUORMTDILock(const char *szDev, int lock)
{
    QUORMTDRegion region{};
    quor::UniqueFd fd(quor::mtd::OpenWholeDevice(szDev, &region, __func__, __LINE__));
    if (!fd.ok())
        return -1;
    // Only 1 locks: every other value unlocks.
    if (ioctl(fd.get(), lock == 1 ? QUOR_MEMLOCK : QUOR_MEMUNLOCK, &region) != 0) {
        syslog(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", szDev, errno);
        return -1;
    }
    return 0;
}
