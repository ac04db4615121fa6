/*
 * Classifies an md array as normal, degraded or crashed from its member list and RAID level.
 */
#include <quor/error.h>
#include <quor/raid.h>

#include "raid/md_ioctl.h"

extern "C" int SLIBRaidDecideStatus(const struct mdu_array_info_s *pArray, const SLIBRAIDDISK *pDisks, int *pStatus)
{
    if (!pArray || !pStatus) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int nDisks = 0, nInSync = 0, nError = 0;
    for (const SLIBRAIDDISK *p = pDisks; p; p = p->pNext) {
        ++nDisks;
        if (p->state == SLIB_RAID_DISK_ACTIVE)
            ++nInSync;
        else if (p->state == SLIB_RAID_DISK_ERROR)
            ++nError;
    }
    // For RAID 5 with 4 disks and 3 active, 1 is missing, within the tolerance of 1, so the array
    // is degraded. Faulty and spare members count as missing but do not crash it.
    int nMissing = pArray->raid_disks - nInSync;
    int nTolerance = 0;
    // Levels other than 1, 5 and 6 tolerate no missing member.
    switch (pArray->level) {
    case 1:
        nTolerance = pArray->raid_disks - 1;
        break;
    case 5:
        nTolerance = 1;
        break;
    case 6:
        nTolerance = 2;
        break;
    default:
        break;
    }
    // An empty list, or any member in error, means crashed before missing members are even
    // weighed.
    if (nDisks == 0 || nError > 0)
        *pStatus = SLIB_RAID_STATUS_CRASHED;
    else if (nMissing <= 0)
        *pStatus = SLIB_RAID_STATUS_NORMAL;
    else if (nMissing <= nTolerance)
        *pStatus = SLIB_RAID_STATUS_DEGRADED;
    else
        *pStatus = SLIB_RAID_STATUS_CRASHED;
    return 0;
}
