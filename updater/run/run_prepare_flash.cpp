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

void logPartitions(const UPDTPartitionTable &table)
{
    syslog(LOG_ERR, "number of partitions = [%d]", table.nEntries);
    const auto *raw = static_cast<const unsigned char *>(table.pEntries);
    for (int i = 0; i < table.nEntries; ++i) {
        QUORFISEntry entry;
        QUORFISEntryDecode(raw + static_cast<size_t>(i) * QUOR_FIS_ENTRY_SIZE, &entry);
        syslog(LOG_ERR, "[%.*s]  0x%08lX  0x%08lX  0x%08lX\n", QUOR_FIS_NAME_SIZE, entry.szName,
               static_cast<unsigned long>(entry.ulFlashBase), static_cast<unsigned long>(entry.ulSize),
               static_cast<unsigned long>(entry.ulDataLength));
    }
}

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

    // A backup marked as taken before an earlier flash stage that never finished holds the only
    // good copy of the flash: put it back before anything reads the flash as the old one.
    if (updt::RestoreInterruptedFlash() != 0) {
        syslog(LOG_ERR, "%s(%d): fail to restore the flash of an interrupted update", __func__, __LINE__);
        return 20;
    }

    int cbNeed = 0;
    if (QUORMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &cbNeed) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return 18;
    }
    // An empty directory would be read into no memory at all and give a plan of guesses.
    if (cbNeed <= 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return 18;
    }
    pTable->pEntries = std::malloc(static_cast<size_t>(cbNeed));
    if (!pTable->pEntries) {
        syslog(LOG_ERR, "%s(%d): malloc fail, errno = %d", __func__, __LINE__, errno);
        return 16;
    }
    int cbUsed = 0;
    pTable->nEntries = QUORMTDGetPartitionInfo(gszDevMtdPartition, pTable->pEntries, cbNeed, &cbUsed);
    // The directory is checked on every run, not only when the layout changes: a rewrite in
    // place also erases what a hostile or corrupt entry points at.
    if (pTable->nEntries < 0 || ErrUPDTCheckFISDirectory(pTable->pEntries, pTable->nEntries) != 0 ||
        ErrUPDTCheckFISDirectoryExtents(pTable->pEntries, pTable->nEntries, directoryEraseBlock()) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return 18;
    }
    logPartitions(*pTable);
    UPDTSetProgress(gcStage, 10);

    if (UPDTInitPatchInfo(pTable->pEntries, pTable->nEntries) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to initialize patch info", __func__, __LINE__);
        return 19;
    }
    UPDTSetProgress(gcStage, 20);

    // A group update keeps no copy of the old partitions, and so has nothing to roll back to.
    if (!gblGroupUpdate && UPDTBackupOldPartition(pTable->pEntries, pTable->nEntries) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to backup old patch info", __func__, __LINE__);
        return 15;
    }
    UPDTSetProgress(gcStage, 60);
    return 0;
}
