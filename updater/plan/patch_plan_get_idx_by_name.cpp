#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

int GetIdxByName(const char *szPartName, const void *pEntries, int nEntries)
{
    if (!szPartName || !pEntries) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    char name[UPDT_FIS_NAME_SIZE + 1];
    for (int i = 0; i < nEntries; ++i) {
        UPDTFisName(UPDTFisEntry(pEntries, i), name);
        if (strcasecmp(name, szPartName) == 0)
            return i;
    }
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szPartName);
    return -1;
}
