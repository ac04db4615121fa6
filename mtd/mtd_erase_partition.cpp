#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <syslog.h>

extern "C" int QUORMTDErasePartition(const char *szDev) {
    quor::mtd::DeviceFd fd(quor::mtd::OpenForChange(szDev, true, __func__, __LINE__));
    if (!fd.ok())
        return -1;
    QUORMTDRegion region{};
    if (!quor::mtd::WholeDevice(fd.get(), szDev, &region, __func__, __LINE__))
        return -1;
    if (ioctl(fd.get(), QUOR_MEMERASE, &region) != 0) {
        syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDev, errno);
        return -1;
    }
    return 0;
}
