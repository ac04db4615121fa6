/*
 * Maps a partition name to its device through a table that ends at a null name, comparing names
 * case-insensitively. Null arguments or an unknown name are logged and return null.
 */
#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

namespace {

const char *deviceOf(const UPDT_PART_DEVICE *pDevices, const char *szPartName, const char *szFunc)
{
    if (!szPartName || !pDevices) {
        syslog(LOG_ERR, "%s(%d): parameter error", szFunc, __LINE__);
        return nullptr;
    }
    for (const UPDT_PART_DEVICE *p = pDevices; p->szPartName; ++p)
        if (strcasecmp(p->szPartName, szPartName) == 0)
            return p->szDevice;
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", szFunc, __LINE__, szPartName);
    return nullptr;
}

} // namespace

const char *SzUPDTPlanDevice(const UPDT_PLAN *plan, const char *szPartName)
{
    // szFunc carries the public caller's name into the log.
    return deviceOf(plan ? plan->pDevices : nullptr, szPartName, __func__);
}

const char *SzUPDTGetDeviceByName(const char *szPartName)
{
    // Uses the device table of the plan that UPDTRunPlan returns.
    return deviceOf(UPDTRunPlan().pDevices, szPartName, __func__);
}
