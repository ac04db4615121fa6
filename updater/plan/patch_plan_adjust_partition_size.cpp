#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

namespace {

// The boot loader never gives blocks: it does not sit where the layout's shift assumes, so
// shrinking it would free blocks somewhere the shifted partitions cannot use.
bool IsBootLoader(const char *name)
{
    return strcasecmp(name, "RedBoot") == 0 || strcasecmp(name, "RedBoot.msys") == 0;
}

int ChooseDonor(const UPDT_PATCH_INFO *rows, int n, int receiver)
{
    int donor = -1;
    for (int j = 0; j < n; ++j) {
        if (j == receiver || IsFixedPartition(rows[j].szPartName) || IsBootLoader(rows[j].szPartName))
            continue;
        if (donor < 0 || rows[j].nBalance > rows[donor].nBalance)
            donor = j;
    }
    return donor;
}

} // namespace

int ErrUPDTAdjustPartitionSize(UPDT_PATCH_INFO *pRows, int nRows)
{
    return ErrUPDTIAdjustPartitionSize(pRows, nRows, gEraseBlockSize);
}

int ErrUPDTIAdjustPartitionSize(UPDT_PATCH_INFO *pRows, int nRows, uint32_t ulEraseBlock)
{
    if (!pRows || nRows <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    int n = 0;
    while (n < nRows && pRows[n].szPartName)
        ++n;

    // Balancing: one erase block at a time from the movable row with most to spare.
    for (int i = 0; i < n; ++i) {
        while (pRows[i].nBalance < 0) {
            int donor = ChooseDonor(pRows, n, i);
            if (donor < 0 || pRows[donor].nBalance < 1) {
                syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
                return -1;
            }
            --pRows[donor].nBalance;
            --pRows[donor].nDelta;
            ++pRows[i].nBalance;
            ++pRows[i].nDelta;
        }
    }

    // Layout: the movable partitions stay contiguous in plan order; each moves by the growth
    // of those before it and is rewritten when it moves or changes size.
    int32_t shift = 0;
    for (int i = 0; i < n; ++i) {
        UPDT_PATCH_INFO &row = pRows[i];
        if (IsFixedPartition(row.szPartName))
            continue;
        if (shift == 0 && row.nDelta == 0)
            continue;
        row.ulStart += (uint32_t)shift * ulEraseBlock;
        row.ulSize += (uint32_t)row.nDelta * ulEraseBlock;
        row.fNeedUpdate = 1;
        shift += row.nDelta;
    }
    return 0;
}
