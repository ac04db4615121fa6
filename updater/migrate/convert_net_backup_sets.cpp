#include "updater/migrate/migrate.h"

#include <quor/backup.h>
#include <quor/error.h>

#include <syslog.h>

#include <cstdlib>
#include <cstring>

// Older builds backed up the one share named like the set; the current build lists a set's
// shares. Writing the same values again changes nothing, so the step may run twice.
extern "C" void ConvertNetBackupSets(void)
{
    void **rgSets = nullptr;
    int count = QUORBackupConfGetAll(BACKUP_TYPE_NETBKP, &rgSets);
    if (count < 0) {
        syslog(LOG_ERR, "%s:%d QUORBackupConfGetAll() failed!! bkptype=[BACKUP_TYPE_NETBKP], quorerr=[0x%04X]",
               QUOR_FILE, __LINE__, SLIBErrorGet());
        return;
    }
    for (int i = 0; i < count; ++i) {
        auto *pSet = static_cast<NetBkpSet *>(rgSets[i]);
        char *szShares = strdup(pSet->szName);
        if (!szShares) {
            syslog(LOG_ERR, "%s:%d Out of memory!! szOldBkpset=[%s]", QUOR_FILE, __LINE__, pSet->szName);
            continue;
        }
        std::free(pSet->szShares);
        pSet->szShares = szShares;
        if (QUORNetBkpConfSetOne(pSet->szName, pSet) < 0)
            syslog(LOG_ERR, "%s:%d QUORNetBkpConfSetOne() failed!! szOldBkpset=[%s], quorerr=[0x%04X]", QUOR_FILE,
                   __LINE__, pSet->szName, SLIBErrorGet());
    }
    QUORNetBkpConfArrayFree(rgSets, count);
}
