/*
 * Builds the run's plan rows for an MSys flash. The package images are checked first and their
 * sizes taken into the plan. Each named row is then filled from the directory entry at its
 * position, counted in 16384-byte units. The plan is refused when the rows together need more
 * units than the flash has.
 */
#include "updater/msys/msys.h"
#include "updater/plan/patch_plan.h"

#include <syslog.h>

int UPDTMSysInitPatchInfo(QUORFISDirectory dir)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    UPDT_PLAN &plan = UPDTRunPlan();
    // This comes first so that the sizes PlanTakeImageSizes copies are those of the images as
    // checked.
    if (ErrUPDTCheckPackageImages(plan.rows) != 0)
        return -1;
    plan.ulEraseBlock = UPDT_MSYS_UNIT_SIZE;
    updt::PlanTakeImageSizes(&plan);
    syslog(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes", UPDT_MSYS_UNITS, UPDT_MSYS_UNIT_SIZE);

    uint64_t total = 0;
    // Rows and entries pair by position: the driver keeps the partitions in plan order.
    for (int i = 0; i < dir.nEntries && i < UPDT_MAX_PARTITIONS && plan.rows[i].szPartName; ++i) {
        UPDT_PATCH_INFO &info = plan.rows[i];
        uint64_t blocks = UPDTIFillPatchRow(&info, QUORFISDirEntry(dir, i), plan.llImageSize[i], UPDT_MSYS_UNIT_SIZE,
                                            __func__, __LINE__);
        syslog(LOG_ERR,
               "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] "
               "nblock[%d] balance[%d] fneedupdate[%d]",
               info.szPartName, info.szFileName, info.ulStart, (int)info.ulSize, info.ulDataLen, (int)blocks,
               info.nBalance, info.fNeedUpdate);
        total += blocks;
    }
    // Only the sum is bounded. Rows needing 500 and 468 units total 968 and fail, though each
    // would fit alone.
    if (total > UPDT_MSYS_UNITS) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d blocks)", __func__, __LINE__,
               (int)total);
        return -1;
    }
    return 0;
}
