#include "updater/run/run_error.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/plan/patch_plan.h"
#include "updater/flash/flash_internal.h"

#include "mtd/mtd.h"

#include <syslog.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Erase block size of the directory's device, or 0 when it cannot be read.
uint32_t directoryEraseBlock()
{
    QUORMTDInfo info;
    if (QUORMTDGetDeviceInfo(gszDevMtdPartition, &info, sizeof info) != 0)
        return 0;
    return info.erasesize;
}

} // namespace

// Reads the FIS directory, builds the plan and backs the old partitions up; nothing on the
// flash changes here.
int UPDTPrepareFlash(UPDTPartitionTable *pTable)
{
    gcStage = 'P';
    UPDTSetProgress(gcStage, 0);

    int cbNeed = 0;
    if (QUORMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &cbNeed) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return RUN_ERR_PARTITION_INFO;
    }
    // An empty directory would be read into no memory at all and give a plan of guesses.
    if (cbNeed <= 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return RUN_ERR_PARTITION_INFO;
    }
    pTable->pRaw = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(cbNeed)));
    if (!pTable->pRaw) {
        syslog(LOG_ERR, "%s(%d): malloc fail, errno = %d", __func__, __LINE__, errno);
        return RUN_ERR_NO_ROOM;
    }
    int cbUsed = 0;
    pTable->nEntries = QUORMTDGetPartitionInfo(gszDevMtdPartition, pTable->pRaw, cbNeed, &cbUsed);
    if (pTable->nEntries < 0 || updt::PlanCheckDirectory(pTable->Dir(), directoryEraseBlock()) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return RUN_ERR_PARTITION_INFO;
    }
    UPDTSetProgress(gcStage, 10);

    if (updt::InitPatchInfo(&UPDTRunPlan(), pTable->Dir()) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to initialize patch info", __func__, __LINE__);
        return RUN_ERR_PATCH_PLAN;
    }
    UPDTSetProgress(gcStage, 20);

    // A group update keeps no copy of the old partitions, and so has nothing to roll back to.
    if (!gblGroupUpdate && UPDTBackupOldPartition(pTable->Dir()) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to backup old patch info", __func__, __LINE__);
        return RUN_ERR_BACKUP;
    }
    UPDTSetProgress(gcStage, 60);
    return 0;
}
