#include "updater/plan/patch_plan.h"

#include "mtd/mtd.h"

#include <syslog.h>

int UPDTInitPatchInfo(QUORFISDirectory dir)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    const char *szDevice = SzUPDTGetDeviceByName("FIS Directory");
    QUORMTDInfo info;
    if (!szDevice || QUORMTDGetDeviceInfo(szDevice, &info, sizeof info) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get device info", __func__, __LINE__);
        return -1;
    }
    gEraseBlockSize = info.erasesize;
    if (gEraseBlockSize == 0) {
        syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
        return -1;
    }
    return UPDTIFillPatchInfo(dir, gEraseBlockSize);
}
