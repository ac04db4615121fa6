#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <syslog.h>

extern "C" int QUORMTDErasePartition(const char *szDev) {
    if (szDev == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    quor::mtd::DeviceFd fd(open(szDev, O_RDWR));
    if (!fd.ok()) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__, szDev, errno);
        return -1;
    }
    QUORMTDInfo info{};
    if (ioctl(fd.get(), QUOR_MEMGETINFO, &info) != 0) {
        syslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", __func__, __LINE__, szDev, errno);
        return -1;
    }
    QUORMTDRegion region{0, info.size};
    if (ioctl(fd.get(), QUOR_MEMERASE, &region) != 0) {
        syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDev, errno);
        return -1;
    }
    return 0;
}
