/*
 * Erases part of a device in one MEMERASE call, after checking the region against the erase size
 * and device size the driver reports.
 */
#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <syslog.h>

extern "C" int QUORMTDEraseRegion(const char *szDev, uint32_t ulOffset, uint32_t ulLength)
{
    QUORMTDInfo info{};
    quor::UniqueFd fd(quor::mtd::OpenWithInfo(szDev, &info, __func__, __LINE__));
    if (!fd.ok())
        return -1;
    // Checked here rather than left to the driver, so that the log names the region asked for.
    uint32_t eb = info.erasesize;
    // With erase size 0x10000 and size 0x100000, offset 0x20000 with length 0x10000 passes, while
    // offset 0x18000 fails; the widened sum keeps 0xFFFF0000 + 0x20000 from wrapping and passing.
    if (ulLength == 0 || eb == 0 || ulOffset % eb != 0 || ulLength % eb != 0 ||
        (uint64_t)ulOffset + ulLength > info.size) {
        syslog(LOG_ERR, "%s(%d): region 0x%X+0x%X is not whole erase blocks of %s (size 0x%X, erase size 0x%X)",
               __func__, __LINE__, ulOffset, ulLength, szDev, info.size, eb);
        return -1;
    }
    QUORMTDRegion region{ulOffset, ulLength};
    if (ioctl(fd.get(), QUOR_MEMERASE, &region) != 0) {
        syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDev, errno);
        return -1;
    }
    return 0;
}
