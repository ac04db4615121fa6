#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

int ErrUPDTCheckFISDirectory(QUORFISDirectory dir)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): no partition in the FIS directory", __func__, __LINE__);
        return -1;
    }
    char a[QUOR_FIS_NAME_SIZE + 1], b[QUOR_FIS_NAME_SIZE + 1];
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntryName(QUORFISDirEntry(dir, i), a);
        for (int j = i + 1; j < dir.nEntries; ++j) {
            QUORFISEntryName(QUORFISDirEntry(dir, j), b);
            if (strcasecmp(a, b) == 0) {
                syslog(LOG_ERR, "%s(%d): partition [%s] is listed twice in the FIS directory", __func__, __LINE__, a);
                return -1;
            }
        }
    }
    return 0;
}
