/*
 * Rolls the flash back from the backup after a failed run and tells the caller whether the backup
 * may go. A group update made no backup, skips the rollback and counts as rolled back.
 */
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/flash/flash_internal.h"

#include <syslog.h>

bool UPDTRollBackFailedRun(const UPDTRunContext &run, const UPDTPartitionTable *pTable)
{
    bool rolledBack = true;
    // A group update made no backup to roll back from.
    if (!run.blGroupUpdate && updt::RollBack(run, run.plan, pTable->Dir()) < 0) {
        syslog(LOG_ERR, "%s: UPDTRollBack() fail", __func__);
        rolledBack = false;
    }
    syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", __func__, __LINE__);
    return rolledBack;
}
