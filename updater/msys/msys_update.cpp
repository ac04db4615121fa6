#include "updater/run/run_error.h"
#include "updater/msys/msys.h"
#include "updater/analysis/analysis.h"
#include "updater/flash/flash_internal.h"
#include "updater/migrate/migrate.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"

#include <syslog.h>

#include <cstring>

int UPDTMSysUpdate(char *pcStage)
{
    unsigned char entries[UPDT_MSYS_PARTITIONS * QUOR_FIS_ENTRY_SIZE];
    memset(entries, 0, sizeof entries);
    *pcStage = 'P';
    UPDTSetProgress(*pcStage, 0);

    QUORFISDirectory dir = {entries, UPDTMSysGetPartitionInfo(entries)};
    if (dir.nEntries < 0)
        return RUN_ERR_PARTITION_INFO;
    // A table whose sizes run past the flash would have the backup and the rewrite address
    // partitions the driver does not have.
    if (ErrUPDTCheckFISExtents(dir, UPDT_MSYS_UNIT_SIZE, 0, (uint64_t)UPDT_MSYS_UNITS * UPDT_MSYS_UNIT_SIZE) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return RUN_ERR_PARTITION_INFO;
    }
    UPDTLogFISDirectory(dir);
    UPDTSetProgress(*pcStage, 10);

    if (UPDTMSysInitPatchInfo(dir) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to initialize patch info", __func__, __LINE__);
        return RUN_ERR_PATCH_PLAN;
    }
    UPDTSetProgress(*pcStage, 20);
    if (!gblGroupUpdate && UPDTBackupOldPartition(dir) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to backup old patch info", __func__, __LINE__);
        return RUN_ERR_BACKUP;
    }

    UPDTSetProgress(*pcStage, 60);
    int result = RUN_OK;
    int fRepartitioned = 0;
    if (UPDTMSysDoPatch(dir, &fRepartitioned) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", __func__, __LINE__);
        result = RUN_ERR_FLASH_REWRITE;
    } else {
        syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", __func__, __LINE__);
        UPDTSetProgress(*pcStage, 100);
        *pcStage = 'C';
        UPDTSetProgress(*pcStage, 0);
        if (!gblGroupUpdate && UPDTUpdateConfig() == -1)
            result = RUN_ERR_UPDATE_CONFIG;
        // Written back before the settings are settled, as on the other route.
        if (result == RUN_OK && UPDTRestoreEth0MTU() != 0 && !gblGroupUpdate)
            result = RUN_ERR_UPDATE_CONFIG;
    }

    bool keepBackup = false;
    if (result == RUN_OK) {
        UPDTFinishSettings(UPDT_END_NEW);
        UPDTSetProgress(*pcStage, 100);
        *pcStage = 'R';
        UPDTSetProgress(*pcStage, 0);
        syslog(LOG_ERR, "Congratulation!! The update has been completed!!");
        UPDTLog("Congratulation!! The update has been completed!!");
    } else {
        if (!gblGroupUpdate && UPDTMSysRollBack(dir, fRepartitioned) < 0) {
            syslog(LOG_ERR, "%s: UPDTRollBack() fail", __func__);
            // The backup is then the only copy of the old images.
            keepBackup = true;
        }
        if (UPDTFinishSettings(keepBackup ? UPDT_END_MIXED : UPDT_END_OLD) == 1)
            keepBackup = true;
        syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", __func__, __LINE__);
    }

    // The new system archive is staged even after a failed rewrite, as this route always did.
    UPDTStageArchive();
    UPDTRemoveBackup(keepBackup);
    return result;
}
