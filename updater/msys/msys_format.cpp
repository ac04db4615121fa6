#include "updater/msys/msys.h"
#include "updater/flash/flash_internal.h"

#include "mtd/mtd.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include <cerrno>

int UPDTMSysFormat(const uint32_t *pulCounts, int nCounts)
{
    if (!pulCounts || nCounts != UPDT_MSYS_PARTITIONS) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    updt::Fd fd(open("/dev/mtd0", O_RDWR | O_CLOEXEC));
    if (fd.fd < 0) {
        syslog(LOG_ERR, "%s(%d): failed to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    // As the unit's driver takes them: the unit count by value, the counts by address, both
    // under a request that encodes one 32-bit word.
    if (ioctl(fd.fd, QUOR_MSYS_FORMAT, (unsigned long)UPDT_MSYS_UNITS) != 0) {
        syslog(LOG_ERR, "%s(%d): failed to format, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (ioctl(fd.fd, QUOR_MSYS_PARTITION, pulCounts) != 0) {
        syslog(LOG_ERR, "%s(%d): failed to partition, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}
