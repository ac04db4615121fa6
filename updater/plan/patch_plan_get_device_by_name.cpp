#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

const char *SzUPDTGetDeviceByName(const char *szPartName)
{
    if (!szPartName) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return nullptr;
    }
    for (const UPDT_PART_DEVICE *p = gPartDevice; p->szPartName; ++p)
        if (strcasecmp(p->szPartName, szPartName) == 0)
            return p->szDevice;
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szPartName);
    return nullptr;
}
