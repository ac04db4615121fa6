#include "mtd/mtd_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <syslog.h>

namespace quor::mtd {

int OpenForChange(const char *szDev, bool bArgsOk, const char *szFunc, int nLine)
{
    if (szDev == nullptr || !bArgsOk) {
        syslog(LOG_ERR, "%s(%d): parameter error", szFunc, nLine);
        return -1;
    }
    int fd = open(szDev, O_RDWR);
    if (fd < 0)
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", szFunc, nLine, szDev, errno);
    return fd;
}

int OpenWholeDevice(const char *szDev, QUORMTDRegion *pRegion, const char *szFunc, int nLine)
{
    DeviceFd fd(OpenForChange(szDev, true, szFunc, nLine));
    if (!fd.ok())
        return -1;
    QUORMTDInfo info{};
    if (ioctl(fd.get(), QUOR_MEMGETINFO, &info) != 0) {
        syslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", szFunc, nLine, szDev, errno);
        return -1;
    }
    *pRegion = QUORMTDRegion{0, info.size};
    return fd.release();
}

} // namespace quor::mtd
