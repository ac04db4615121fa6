#include "updater/msys/msys.h"
#include "updater/flash/flash_internal.h"
#include "updater/migrate/migrate.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"

#include <syslog.h>

#include <cstring>

namespace {

void LogEntries(const unsigned char *entries, int n)
{
    syslog(LOG_ERR, "number of partitions = [%d]", n);
    char name[UPDT_FIS_NAME_SIZE + 1];
    for (int i = 0; i < n; ++i) {
        const unsigned char *e = UPDTFisEntry(entries, i);
        UPDTFisName(e, name);
        syslog(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", name, (unsigned long)UPDTFisBase(e),
               (unsigned long)UPDTFisSize(e), (unsigned long)UPDTFisDataLen(e));
    }
}

} // namespace

int UPDTMSysUpdate(char *pcStage)
{
    unsigned char entries[UPDT_MSYS_PARTITIONS * UPDT_FIS_ENTRY_SIZE];
    memset(entries, 0, sizeof entries);
    *pcStage = 'P';
    UPDTSetProgress(*pcStage, 0);

    // A backup marked as taken before an earlier flash stage that never finished holds the only
    // good copy of the flash: put it back before anything reads the flash as the old one.
    if (updt::MSysRestoreInterruptedFlash() != 0) {
        syslog(LOG_ERR, "%s(%d): fail to restore the flash of an interrupted update", __func__, __LINE__);
        return 20;
    }
    int n = UPDTMSysGetPartitionInfo(entries);
    if (n < 0)
        return 18;
    // A table whose sizes run past the flash would have the backup and the rewrite address
    // partitions the driver does not have.
    if (ErrUPDTCheckFISExtents(entries, n, UPDT_MSYS_UNIT_SIZE, 0,
                               (uint64_t)UPDT_MSYS_UNITS * UPDT_MSYS_UNIT_SIZE) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return 18;
    }
    LogEntries(entries, n);
    UPDTSetProgress(*pcStage, 10);

    if (UPDTMSysInitPatchInfo(entries, n) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to initialize patch info", __func__, __LINE__);
        return 19;
    }
    UPDTSetProgress(*pcStage, 20);
    if (!gblGroupUpdate && UPDTBackupOldPartition(entries, n) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to backup old patch info", __func__, __LINE__);
        return 15;
    }

    UPDTSetProgress(*pcStage, 60);
    int result = 0;
    int fRepartitioned = 0;
    if (UPDTMSysDoPatch(entries, n, &fRepartitioned) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", __func__, __LINE__);
        result = 20;
    } else {
        syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", __func__, __LINE__);
        UPDTSetProgress(*pcStage, 100);
        *pcStage = 'C';
        UPDTSetProgress(*pcStage, 0);
        if (!gblGroupUpdate && UPDTUpdateConfig() == -1)
            result = 17;
    }

    bool keepBackup = false;
    if (result == 0) {
        UPDTSetProgress(*pcStage, 100);
        *pcStage = 'R';
        UPDTSetProgress(*pcStage, 0);
        syslog(LOG_ERR, "Congratulation!! The update has been completed!!");
        UPDTLog("Congratulation!! The update has been completed!!");
    } else {
        if (!gblGroupUpdate && UPDTMSysRollBack(entries, n, fRepartitioned) < 0) {
            syslog(LOG_ERR, "%s: UPDTRollBack() fail", __func__);
            // The backup is then the only copy of the old images.
            keepBackup = true;
        }
        syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", __func__, __LINE__);
    }

    // The new system archive is staged even after a failed rewrite, as this route always did.
    UPDTStageArchive();
    UPDTRemoveBackup(keepBackup);
    return result;
}
