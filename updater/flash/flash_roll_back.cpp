#include "updater/flash/flash_internal.h"
#include "updater/run/run_state.h"

#include "mtd/mtd.h"

#include <quor/error.h>

#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Puts one partition back: old geometry, then erase, write and read back, up to three times,
// then the old directory entry.
bool RestoreRow(const UPDT_PLAN &plan, int row, QUORFISDirectory dir)
{
    const char *szPart = plan.rows[row].szPartName;
    int idx = GetIdxByName(szPart, dir);
    if (idx < 0) {
        syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, row, szPart);
        return false;
    }
    const char *szDevice = SzUPDTPlanDevice(&plan, szPart);
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
        return false;
    }
    QUORFISEntry entry;
    QUORFISEntryDecode(QUORFISDirEntry(dir, idx), &entry);
    char name[QUOR_FIS_NAME_SIZE + 1];
    QUORFISEntryName(QUORFISDirEntry(dir, idx), name);
    if (!updt::IsSafePartitionName(name)) {
        syslog(LOG_ERR, "%s(%d): refuse partition name [%s]", __func__, __LINE__, name);
        return false;
    }
    if (QUORMTDModifyPartitionSize(szDevice, entry.ulFlashBase, entry.ulSize) != 0) {
        syslog(LOG_ERR, "%s: QUORMTDModifyPartitionSize() fail", __func__);
        return false;
    }

    std::string backup = updt::BackupPath(name);
    struct stat st;
    if (stat(backup.c_str(), &st) != 0) {
        syslog(LOG_ERR, "%s(%d): no backup [%s]", __func__, __LINE__, backup.c_str());
        return false;
    }
    char szCmd[4 * UPDT_DIR_MAX];
    snprintf(szCmd, sizeof szCmd, "/bin/dd if=\"%s/%s/mtd_%s\" of=\"%s\" bs=131072", gszUpdateDir, UPDT_BACKUP_DIR,
             name, szDevice);

    bool restored = false;
    for (int attempt = 0; attempt < UPDT_PATCH_ATTEMPTS && !restored; ++attempt) {
        if (QUORMTDUnlockPartition(szDevice) != 0) {
            syslog(LOG_ERR, "%s: unlock [%s] fail", __func__, szDevice);
            continue;
        }
        syslog(LOG_ERR, "%s:%d(%s) QUORMTDErasePartition(%s)...", QUOR_FILE, __LINE__, __func__, szDevice);
        if (QUORMTDErasePartition(szDevice) != 0) {
            syslog(LOG_ERR, "%s: QUORMTDErasePartition() fail", __func__);
            continue;
        }
        syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, szCmd);
        // A whole-partition image; an empty one (a partition of size 0) has nothing to write.
        restored =
            st.st_size == 0 || (updt::CopyToDevice(backup.c_str(), szDevice, st.st_size, 131072, -1, false) == 0 &&
                                updt::VerifyDevice(backup.c_str(), szDevice, st.st_size, 131072, -1, false) == 0);
    }
    if (!restored)
        return false;

    QUORFISEntryUpdate update;
    memset(&update, 0, sizeof update);
    memcpy(update.szName, name, strnlen(name, QUOR_FIS_NAME_SIZE - 1));
    update.ulFlashBase = entry.ulFlashBase;
    update.ulSize = entry.ulSize;
    update.ulDataLength = entry.ulDataLength;
    if (QUORMTDModifyFISEntry(gszDevMtdPartition, &update) != 0) {
        syslog(LOG_ERR, "%s: QUORMTDModifyFISEntry() fail", __func__);
        return false;
    }
    return true;
}

} // namespace

int UPDTRollBack(QUORFISDirectory dir)
{
    return updt::RollBack(UPDTRunPlan(), dir);
}

int updt::RollBack(const UPDT_PLAN &plan, QUORFISDirectory dir)
{
    // The log names the step by its interface's name.
    constexpr char kFunc[] = "UPDTRollBack";
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", kFunc, __LINE__);
        return -1;
    }
    if (!updt::gbFlashTouched) {
        syslog(LOG_ERR, "%s(%d): no partition was changed, nothing to recover", kFunc, __LINE__);
        return 0;
    }
    // The mark of the backup stays in place until the run's end, so a rollback cut short is
    // finished by the next run.
    // Every row the plan marked is put back, also those the rewrite never reached: a grown
    // partition written before them may have covered their old place. A row that cannot be
    // restored does not stop the others.
    int result = 0;
    for (int i = 0; plan.rows[i].szPartName; ++i) {
        if (!plan.rows[i].fNeedUpdate) {
            syslog(LOG_ERR, "%s: skip recoverying [%s]", kFunc, plan.rows[i].szPartName);
            continue;
        }
        if (!RestoreRow(plan, i, dir))
            result = -1;
    }
    return result;
}
