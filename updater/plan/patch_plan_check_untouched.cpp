#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

// The layout moves and resizes partitions on behalf of the images that outgrew theirs; the boot
// loader and the fixed partitions are not among those it may move. Whatever led the plan there
// (a directory the checks did not foresee), they are written only from an image of their own.
int ErrUPDTCheckUntouchedPartitions(const UPDT_PLAN *plan)
{
    if (!plan) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    for (int i = 0; i < plan->nRows && plan->rows[i].szPartName; ++i) {
        const UPDT_PATCH_INFO &row = plan->rows[i];
        bool guarded = IsFixedPartition(row.szPartName) || strcasecmp(row.szPartName, "RedBoot") == 0;
        if (guarded && row.fNeedUpdate && plan->llImageSize[i] < 0) {
            syslog(LOG_ERR, "%s(%d): refuse to move or rewrite [%s]: the package carries no image [%s]", __func__,
                   __LINE__, row.szPartName, row.szFileName);
            return -1;
        }
    }
    return 0;
}
