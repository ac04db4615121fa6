#include "updater/plan/patch_plan.h"

#include "updater/run/run_error.h"

#include <syslog.h>

#include <cstring>

namespace {

// The log has always named the layout step after the rewrite's planning.
constexpr char kLayoutStep[] = "PlanRewrite";

} // namespace

namespace updt {

// The directory is checked on every run, not only when the layout changes: a rewrite in
// place also erases what a hostile or corrupt entry points at.
int PlanCheckDirectory(QUORFISDirectory dir, uint32_t ulEraseBlock)
{
    if (ErrUPDTCheckFISDirectory(dir) != 0 || ErrUPDTCheckFISDirectoryExtents(dir, ulEraseBlock) != 0)
        return RUN_ERR_PARTITION_INFO;
    UPDTLogFISDirectory(dir);
    return 0;
}

int PlanRowsOf(const UPDT_PLAN_INPUT &in, UPDT_PLAN *pPlan)
{
    UPDTPlanSelectTables(pPlan, in.fJunior);
    if (in.ulEraseBlock == 0) {
        syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
        return RUN_ERR_PATCH_PLAN;
    }
    if (int error = PlanProgramArea(in.dir, in.ulEraseBlock, pPlan))
        return error;
    for (int i = 0; i < pPlan->nRows; ++i) {
        pPlan->llImageSize[i] = in.llImageSize[i] < 0 ? -1 : in.llImageSize[i];
        if (pPlan->llImageSize[i] >= 0 && ErrUPDTICheckImageSize(&pPlan->rows[i], pPlan->llImageSize[i],
                                                                 pPlan->ulFlashSize, 1, __func__, __LINE__) != 0)
            return RUN_ERR_PATCH_PLAN;
    }
    return PlanRows(in.dir, pPlan);
}

int PlanLayout(QUORFISDirectory dir, UPDT_PLAN *pPlan)
{
    if (HasNegativeBalance(pPlan->rows, pPlan->nRows)) {
        syslog(LOG_ERR, "%s(%d): NEED RESIZE THE PARTITION", kLayoutStep, __LINE__);
        if (ErrUPDTIAdjustPartitionSize(pPlan->rows, pPlan->nRows, pPlan->ulEraseBlock) != 0 ||
            ErrUPDTCheckLayout(pPlan, dir) != 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", kLayoutStep, __LINE__);
            return RUN_ERR_FLASH_REWRITE;
        }
    }
    if (ErrUPDTCheckUntouchedPartitions(pPlan) != 0)
        return RUN_ERR_FLASH_REWRITE;
    return 0;
}

// A fixed partition keeps its size whatever blocks the balancing gave it, so an image that
// outgrew one cannot be written. The run refuses it when it opens the images for the rewrite,
// before the first erase; the plan refuses it here with the same run error, so that no plan it
// accepts leaves a directory entry with more data than room.
static int PlanImagesFit(const UPDT_PLAN *pPlan)
{
    for (int i = 0; i < pPlan->nRows && pPlan->rows[i].szPartName; ++i) {
        const UPDT_PATCH_INFO &row = pPlan->rows[i];
        if (row.fNeedUpdate && pPlan->llImageSize[i] >= 0 && (uint64_t)pPlan->llImageSize[i] > row.ulSize) {
            syslog(LOG_ERR, "%s(%d): image [%s] of %lld bytes does not fit partition [%s] of 0x%08X bytes",
                   kLayoutStep, __LINE__, row.szFileName, (long long)pPlan->llImageSize[i], row.szPartName,
                   row.ulSize);
            return RUN_ERR_FLASH_REWRITE;
        }
    }
    return 0;
}

} // namespace updt

int UPDTComputePlan(const UPDT_PLAN_INPUT *in, UPDT_PLAN *out)
{
    if (!in || !out) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return RUN_ERR_PATCH_PLAN;
    }
    UPDTPlanSelectTables(out, in->fJunior);
    if (!in->dir.pRaw || in->dir.nEntries <= 0 || updt::PlanCheckDirectory(in->dir, in->ulEraseBlock) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return RUN_ERR_PARTITION_INFO;
    }
    if (int error = updt::PlanRowsOf(*in, out)) {
        syslog(LOG_ERR, "%s(%d): fail to initialize patch info", __func__, __LINE__);
        return error;
    }
    if (int error = updt::PlanLayout(in->dir, out))
        return error;
    return updt::PlanImagesFit(out);
}

void UPDTPlanEntryUpdate(const UPDT_PLAN *plan, int i, const char *szEntryName, QUORFISEntryUpdate *pUpdate)
{
    const UPDT_PATCH_INFO &row = plan->rows[i];
    std::memset(pUpdate, 0, sizeof *pUpdate);
    std::memcpy(pUpdate->szName, szEntryName, strnlen(szEntryName, QUOR_FIS_NAME_SIZE - 1));
    pUpdate->ulFlashBase = row.ulStart;
    pUpdate->ulSize = row.ulSize;
    pUpdate->ulDataLength = row.ulDataLen;
}

// The driver updates the first entry of the name it is given, which is the entry the plan
// followed for the row.
int UPDTPlanDirectory(const UPDT_PLAN *plan, QUORFISDirectory dir, unsigned char *pOut, size_t cbOut)
{
    if (!plan || !dir.pRaw || dir.nEntries <= 0 || !pOut || cbOut < (size_t)dir.nEntries * QUOR_FIS_ENTRY_SIZE) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    std::memmove(pOut, dir.pRaw, (size_t)dir.nEntries * QUOR_FIS_ENTRY_SIZE);
    for (int i = 0; i < plan->nRows && plan->rows[i].szPartName; ++i) {
        int idx = QUORFISDirFind(dir, plan->rows[i].szPartName);
        if (!plan->rows[i].fNeedUpdate || idx < 0)
            continue;
        char name[QUOR_FIS_NAME_SIZE + 1];
        QUORFISEntryName(QUORFISDirEntry(dir, idx), name);
        QUORFISEntryUpdate update;
        UPDTPlanEntryUpdate(plan, i, name, &update);
        unsigned char *rec = pOut + (size_t)idx * QUOR_FIS_ENTRY_SIZE;
        QUORFISSetU32(rec, QUOR_FIS_OFF_FLASH_BASE, update.ulFlashBase);
        QUORFISSetU32(rec, QUOR_FIS_OFF_SIZE, update.ulSize);
        QUORFISSetU32(rec, QUOR_FIS_OFF_DATA_LENGTH, update.ulDataLength);
    }
    return 0;
}
