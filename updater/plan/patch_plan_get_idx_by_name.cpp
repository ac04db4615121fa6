/*
 * Finds a partition's index in the FIS directory by name; a null name, a directory with no raw
 * data or an unknown name is logged and gives -1.
 */
#include "updater/plan/patch_plan.h"

#include <syslog.h>

int GetIdxByName(const char *szPartName, QUORFISDirectory dir)
{
    if (!szPartName || !dir.pRaw) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    int idx = QUORFISDirFind(dir, szPartName);
    if (idx >= 0)
        return idx;
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szPartName);
    return -1;
}
