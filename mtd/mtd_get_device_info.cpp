/*
 * Reads a device's MEMGETINFO record into the caller's buffer, opening the device read-only,
 * unlike the changing calls.
 */
#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>

extern "C" int QUORMTDGetDeviceInfo(const char *szDev, void *pBuf, int cbBuf)
{
    if (szDev == nullptr || pBuf == nullptr || cbBuf < QUOR_MTD_INFO_SIZE) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    // The whole buffer is cleared, so bytes past the 32-byte record are zero and a failed open
    // leaves it zeroed.
    std::memset(pBuf, 0, static_cast<size_t>(cbBuf));
    quor::UniqueFd fd(open(szDev, O_RDONLY));
    if (!fd.ok()) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (ioctl(fd.get(), QUOR_MEMGETINFO, pBuf) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}
