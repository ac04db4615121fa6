#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

int ErrUPDTCheckFISDirectory(const void *pEntries, int nEntries)
{
    if (!pEntries || nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): no partition in the FIS directory", __func__, __LINE__);
        return -1;
    }
    char a[UPDT_FIS_NAME_SIZE + 1], b[UPDT_FIS_NAME_SIZE + 1];
    for (int i = 0; i < nEntries; ++i) {
        UPDTFisName(UPDTFisEntry(pEntries, i), a);
        for (int j = i + 1; j < nEntries; ++j) {
            UPDTFisName(UPDTFisEntry(pEntries, j), b);
            if (strcasecmp(a, b) == 0) {
                syslog(LOG_ERR, "%s(%d): partition [%s] is listed twice in the FIS directory",
                       __func__, __LINE__, a);
                return -1;
            }
        }
    }
    return 0;
}
