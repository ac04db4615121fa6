#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <syslog.h>

extern "C" int QUORMTDModifyPartitionSize(const char *szDev, uint32_t ulAddress, uint32_t ulSize) {
    if (szDev == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    quor::mtd::DeviceFd fd(open(szDev, O_RDWR));
    if (!fd.ok()) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__, szDev, errno);
        return -1;
    }
    QUORMTDGeometry geometry{ulAddress, ulSize};
    if (ioctl(fd.get(), QUOR_MTD_SET_GEOMETRY, &geometry) != 0) {
        syslog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDev, errno);
        return -1;
    }
    return 0;
}
