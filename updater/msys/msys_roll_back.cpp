#include "updater/msys/msys.h"
#include "updater/flash/flash_internal.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"

#include <syslog.h>

#include <cstdio>
#include <string>

int UPDTMSysRollBack(QUORFISDirectory dir, int fRepartitioned)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    int rows = dir.nEntries < UPDT_MSYS_PARTITIONS ? dir.nEntries : UPDT_MSYS_PARTITIONS;
    // The mark of the backup stays in place until the run's end, so a rollback cut short is
    // finished by the next run.
    if (fRepartitioned == 1 && updt::MSysFormatAs(dir, rows) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
        return -1;
    }

    // Every partition is put back, changed or not; one that fails does not stop the others.
    int result = 0;
    int progress = 65;
    for (int i = 0; i < rows; ++i, progress += 5) {
        char name[QUOR_FIS_NAME_SIZE + 1];
        const unsigned char *entry = QUORFISDirEntry(dir, i);
        QUORFISEntryName(entry, name);
        if (!updt::IsSafePartitionName(name)) {
            syslog(LOG_ERR, "%s(%d): refuse partition name [%s]", __func__, __LINE__, name);
            result = -1;
            continue;
        }
        char szCmd[2 * UPDT_DIR_MAX + 64];
        snprintf(szCmd, sizeof szCmd, "/bin/dd if=\"%s/%s/mtd_%s\" of=\"/dev/mtd%d\" bs=16384",
                 UPDTRunState().szUpdateDir, UPDT_BACKUP_DIR, name, i);
        syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, szCmd);
        // After a repartition the partitions are empty and get back exactly their data; without
        // one the whole old image goes back over whatever the update wrote.
        int64_t limit = fRepartitioned == 1 ? (int64_t)QUORFISGetU32(entry, QUOR_FIS_OFF_DATA_LENGTH) : -1;
        if (updt::MSysWritePartition(updt::BackupPath(name), i, limit) != 0) {
            result = -1;
            continue;
        }
        UPDTSetProgress('P', progress);
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, name);
    }
    return result;
}
