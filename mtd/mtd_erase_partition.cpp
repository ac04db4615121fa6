/*
 * Erases the whole device: the shared opening supplies a region from offset 0 to the size the
 * driver reports, and one MEMERASE call covers it.
 */
#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <syslog.h>

extern "C" int QUORMTDErasePartition(const char *szDev)
{
    QUORMTDRegion region{};
    quor::UniqueFd fd(quor::mtd::OpenWholeDevice(szDev, &region, __func__, __LINE__));
    if (!fd.ok())
        return -1;
    if (ioctl(fd.get(), QUOR_MEMERASE, &region) != 0) {
        syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDev, errno);
        return -1;
    }
    return 0;
}
