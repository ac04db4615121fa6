#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <cerrno>
#include <syslog.h>

extern "C" int QUORMTDModifyFISEntry(const char *szDev, const QUORFISEntryUpdate *pUpdate)
{
    quor::UniqueFd fd(quor::mtd::OpenForChange(szDev, pUpdate != nullptr, __func__, __LINE__));
    if (!fd.ok())
        return -1;
    // The driver reads the record as the kernel's own structure, so it goes in host order.
    QUORFISEntryUpdate update = *pUpdate;
    if (ioctl(fd.get(), QUOR_MTD_MODIFY_FIS_ENTRY, &update) != 0) {
        syslog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__, szDev, errno);
        return -1;
    }
    return 0;
}
