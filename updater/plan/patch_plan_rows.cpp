/*
 * Builds the flash plan in two calls that must run in this order. PlanProgramArea stores the erase
 * block size and the program area, which runs from the start of "zImage" to the end of "FIS
 * Directory". PlanRows then finds each plan row in the directory, fills it through
 * UPDTIFillPatchRow and adds up the erase blocks the rows need. It divides by the erase block size
 * that PlanProgramArea stored. Both return 0 or RUN_ERR_PATCH_PLAN.
 */
#include "updater/plan/patch_plan.h"

#include "updater/run/run_error.h"

#include <strings.h>
#include <syslog.h>

namespace {

// The log has always named these two steps as one.
constexpr char kStep[] = "UPDTIFillPatchInfo";

} // namespace

namespace updt {

int PlanProgramArea(QUORFISDirectory dir, uint32_t ulEraseBlock, UPDT_PLAN *pPlan)
{
    if (!dir.pRaw || dir.nEntries <= 0 || ulEraseBlock == 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", kStep, __LINE__);
        return RUN_ERR_PATCH_PLAN;
    }
    pPlan->ulEraseBlock = ulEraseBlock;

    // These stay 0 when a name is absent from the directory, so the area check below then fails.
    uint32_t ulAddrMtd7 = 0, ulSizeMtd7 = 0, ulAddrMtd0 = 0;
    char name[QUOR_FIS_NAME_SIZE + 1];
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntry entry;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &entry);
        QUORFISEntryName(QUORFISDirEntry(dir, i), name);
        if (strcasecmp(name, "FIS Directory") == 0) {
            ulAddrMtd7 = entry.ulFlashBase;
            ulSizeMtd7 = entry.ulSize;
        } else if (strcasecmp(name, "zImage") == 0) {
            ulAddrMtd0 = entry.ulFlashBase;
        }
    }

    // The program area runs from the start of the kernel partition to the end of the directory.
    pPlan->ulFlashSize = 0;
    // The directory must lie above the kernel: zImage at 0x40000 and a 0x20000-byte directory at
    // 0xFE0000 give 0xFE0000 - 0x40000 + 0x20000 = 0xFC0000 bytes.
    if (ulAddrMtd0 < ulAddrMtd7 && ulSizeMtd7 != 0) {
        pPlan->ulFlashSize = ulAddrMtd7 - ulAddrMtd0 + ulSizeMtd7;
    } else {
        syslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", kStep, __LINE__,
               (unsigned long)ulAddrMtd7, (unsigned long)ulAddrMtd0, (unsigned long)ulSizeMtd7);
    }
    if (pPlan->ulFlashSize == 0) {
        syslog(LOG_ERR, "%s(%d): flashsize == 0", kStep, __LINE__);
        return RUN_ERR_PATCH_PLAN;
    }
    pPlan->ullAreaStart = ulAddrMtd0;
    // The end is kept in 64 bits, so the directory's base plus its size cannot wrap here.
    pPlan->ullAreaEnd = (uint64_t)ulAddrMtd0 + pPlan->ulFlashSize;
    return 0;
}

int PlanRows(QUORFISDirectory dir, UPDT_PLAN *pPlan)
{
    const uint32_t ulEraseBlock = pPlan->ulEraseBlock;
    syslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", pPlan->ulFlashSize, ulEraseBlock);

    uint64_t total = 0;
    // Rows end at the first null partition name or after UPDT_MAX_PARTITIONS rows.
    for (int row = 0; row < UPDT_MAX_PARTITIONS && pPlan->rows[row].szPartName; ++row) {
        UPDT_PATCH_INFO &info = pPlan->rows[row];
        int idx = GetIdxByName(info.szPartName, dir);
        if (idx < 0) {
            syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", kStep, __LINE__, row, info.szPartName);
            return RUN_ERR_PATCH_PLAN;
        }
        // llImageSize[row] is -1 when no size has been taken for this row's image.
        uint64_t blocks = UPDTIFillPatchRow(&info, QUORFISDirEntry(dir, idx), pPlan->llImageSize[row], ulEraseBlock,
                                            kStep, __LINE__);

        syslog(LOG_ERR,
               "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] "
               "nblock[%d] balance[%d] fneedupdate[%d]",
               info.szPartName, info.szFileName, info.ulStart, (int)info.ulSize, info.ulDataLen, (int)blocks,
               info.nBalance, info.fNeedUpdate);
        total += blocks;
    }

    // The check counts whole blocks: a 0xFC0000-byte area with 0x20000-byte blocks holds at most
    // 126, and any partial block at the end is dropped.
    if (total > pPlan->ulFlashSize / ulEraseBlock) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d)", kStep, __LINE__, (int)total);
        return RUN_ERR_PATCH_PLAN;
    }
    return 0;
}

} // namespace updt
