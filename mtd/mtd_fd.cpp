/*
 * Shared openings for the MTD calls that change a device: each step logs its own failure under the
 * caller's function and line, so callers just return -1.
 */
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

int OpenWithInfo(const char *szDev, QUORMTDInfo *pInfo, const char *szFunc, int nLine)
{
    // Any failure before release lets the holder close the descriptor; release hands it to the
    // caller.
    UniqueFd fd(OpenForChange(szDev, true, szFunc, nLine));
    if (!fd.ok())
        return -1;
    *pInfo = QUORMTDInfo{};
    if (ioctl(fd.get(), QUOR_MEMGETINFO, pInfo) != 0) {
        syslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", szFunc, nLine, szDev, errno);
        return -1;
    }
    return fd.release();
}

int OpenWholeDevice(const char *szDev, QUORMTDRegion *pRegion, const char *szFunc, int nLine)
{
    QUORMTDInfo info{};
    int fd = OpenWithInfo(szDev, &info, szFunc, nLine);
    // The region is set only on success; on failure *pRegion keeps what the caller put there.
    if (fd >= 0)
        *pRegion = QUORMTDRegion{0, info.size};
    return fd;
}

} // namespace quor::mtd
