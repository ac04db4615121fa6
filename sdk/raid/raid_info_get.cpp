/*
 * Fills a heap-allocated SLIBRAIDINFO for an md device: level and sizes from calls on the open
 * device, members from sysfs, rebuild state from the same descriptor, and the overall status last.
 * Returns 1 with *ppInfo set, 0 when the array is not running, or -1 on error. Until release, the
 * Owned holder frees the partial record and any disk list on every early return.
 */
#include <quor/error.h>
#include <quor/raid.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <syslog.h>
#include <unistd.h>

#include "raid/md_ioctl.h"
#include "raid/raid_internal.h"
#include "internal/owned.h"

namespace {

// Maps md level numbers to the library's level codes, with -1 taken as linear; an unknown level
// gives 0 after a debug log.
int LevelCode(int mdLevel)
{
    switch (mdLevel) {
    case 0:
        return SLIB_RAID_LEVEL_0;
    case 1:
        return SLIB_RAID_LEVEL_1;
    case 5:
        return SLIB_RAID_LEVEL_5;
    case 6:
        return SLIB_RAID_LEVEL_6;
    case -1:
        return SLIB_RAID_LEVEL_LINEAR;
    default:
        syslog(LOG_DEBUG, "%s:%d Not supported RAID level: %d", QUOR_FILE, __LINE__, mdLevel);
        return 0;
    }
}

} // namespace

extern "C" int SLIBRaidInfoGet(const char *szPath, PSLIBRAIDINFO *ppInfo)
{
    int md;
    if (!quor::RaidMdFromArgs(szPath, ppInfo != nullptr, &md))
        return -1;
    quor::Owned<SLIBRAIDINFO, SLIBRaidInfoFree> pInfo(static_cast<PSLIBRAIDINFO>(std::calloc(1, sizeof(SLIBRAIDINFO))));
    if (!pInfo) {
        syslog(LOG_DEBUG, "%s:%d Failed to calloc, errno=%m", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    pInfo->mdNumber = md;
    pInfo->firstDisk = -1;
    std::strncpy(pInfo->szPath, szPath, sizeof(pInfo->szPath) - 1);

    quor::UniqueFd dev(open(szPath, O_RDONLY | O_CLOEXEC));
    if (dev.get() < 0) {
        syslog(LOG_DEBUG, "%s:%d Failed to open %s, errno=%m", QUOR_FILE, __LINE__, szPath);
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }

    mdu_array_info_t array{};
    if (ioctl(dev.get(), GET_ARRAY_INFO, &array) != 0) {
        // An assembled but stopped array answers "no such device": not running, not an error.
        if (errno == ENODEV) {
            QUOR_ERR(QUOR_ERR_NO_SUCH_DEVICE);
            // The error code is set for the caller to read, but the return is 0 and *ppInfo stays
            // untouched.
            return 0;
        }
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        syslog(LOG_DEBUG, "%s:%d Failed to ioctl for raid status, errno=0X%X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    pInfo->level = LevelCode(array.level);
    // array.size counts KiB and is read as unsigned before widening, so a value with the top bit
    // set is not sign-extended; 1048576 gives 1073741824 bytes.
    pInfo->cbSizeArrayInfo = static_cast<uint64_t>(static_cast<unsigned int>(array.size)) * 1024u;
    pInfo->raidDisks = array.raid_disks;

    uint64_t cbSize = 0; // the call writes 64 bits whatever its request number says
    if (ioctl(dev.get(), BLKGETSIZE64, &cbSize) != 0) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        syslog(LOG_DEBUG, "%s:%d Failed to ioctl for raid size, errno=0X%X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    pInfo->cbSize = cbSize;

    // The member list is fetched again by path, so it comes from sysfs and not from the open
    // descriptor.
    if (SLIBRaidDiskListGet(szPath, &pInfo->pDiskList) != 0) {
        syslog(LOG_DEBUG, "%s:%d Failed to get disk list for /dev/md%d, errno=0X%X", QUOR_FILE, __LINE__, md,
               SLIBErrorGet());
        return -1;
    }
    pInfo->firstDisk = quor::RaidFirstDiskIndex(pInfo->pDiskList);

    if (SLIBRaidRebuildStatusGet(dev.get(), &pInfo->rebuild) != 0) {
        syslog(LOG_DEBUG, "%s:%d Failed to get disk list for /dev/md%d, errno=0X%X", QUOR_FILE, __LINE__, md,
               SLIBErrorGet());
        return -1;
    }
    // The status is decided last because it needs both the array info and the member list.
    if (SLIBRaidDecideStatus(&array, pInfo->pDiskList, &pInfo->status) != 0) {
        syslog(LOG_DEBUG, "%s:%d Failed to decide raid status for /dev/md%d, errno=0X%X", QUOR_FILE, __LINE__, md,
               SLIBErrorGet());
        return -1;
    }
    *ppInfo = pInfo.release();
    return 1;
}
