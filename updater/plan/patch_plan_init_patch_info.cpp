#include "updater/plan/patch_plan.h"

#include "mtd/mtd.h"

#include <syslog.h>

namespace {

// The log has always named this step by its interface's name.
constexpr char kStep[] = "UPDTInitPatchInfo";

} // namespace

namespace updt {

void PlanTakeImageSizes(UPDT_PLAN *pPlan)
{
    for (int i = 0; i < UPDT_MAX_PARTITIONS && pPlan->rows[i].szPartName; ++i) {
        const std::vector<unsigned char> *image = PackageImage(pPlan->rows[i].szFileName);
        pPlan->llImageSize[i] = image ? (int64_t)image->size() : -1;
    }
}

int InitPatchInfo(UPDT_PLAN *pPlan, QUORFISDirectory dir)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", kStep, __LINE__);
        return -1;
    }
    const char *szDevice = SzUPDTPlanDevice(pPlan, "FIS Directory");
    QUORMTDInfo info;
    if (!szDevice || QUORMTDGetDeviceInfo(szDevice, &info, sizeof info) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get device info", kStep, __LINE__);
        return -1;
    }
    if (info.erasesize == 0) {
        syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", kStep, __LINE__);
        return -1;
    }
    if (PlanProgramArea(dir, info.erasesize, pPlan) != 0)
        return -1;
    // No image can be larger than the flash: one that is would be refused below in any case,
    // and is refused before its bytes are read or hashed.
    if (ErrUPDTCheckPackageImagesFit(pPlan->rows, pPlan->ulFlashSize, 1) != 0)
        return -1;
    PlanTakeImageSizes(pPlan);
    return PlanRows(dir, pPlan) == 0 ? 0 : -1;
}

} // namespace updt

int UPDTInitPatchInfo(QUORFISDirectory dir)
{
    return updt::InitPatchInfo(&UPDTRunPlan(), dir);
}
