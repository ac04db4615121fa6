/*
 * Asks the md driver, through one ioctl on an open array descriptor, for its rebuild words and
 * maps them to a rebuild state with progress values.
 */
#include <quor/error.h>
#include <quor/raid.h>

#include <cerrno>
#include <syslog.h>

#include "raid/md_ioctl.h"

extern "C" int SLIBRaidRebuildStatusGet(int fd, SLIBRAIDREBUILD *pRebuild)
{
    if (fd < 0 || !pRebuild) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::MdRebuildWords words{};
    if (ioctl(fd, QUOR_MD_GET_REBUILD_STATUS, &words) != 0) {
        if (errno == ENODEV) {
            QUOR_ERR(QUOR_ERR_NO_SUCH_DEVICE);
        } else {
            syslog(LOG_DEBUG, "%s:%d Failed to ioctl for sync status, errno=%m", QUOR_FILE, __LINE__);
            QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        }
        return -1;
    }
    *pRebuild = SLIBRAIDREBUILD{};
    // A zero first word means no rebuild. Otherwise a zero second word means pending, and any
    // other value copies the second and third words as the two progress values.
    if (words.w[0] == 0) {
        pRebuild->state = SLIB_RAID_REBUILD_NONE;
    } else if (words.w[1] == 0) {
        pRebuild->state = SLIB_RAID_REBUILD_PENDING;
    } else {
        pRebuild->state = SLIB_RAID_REBUILD_RUNNING;
        pRebuild->progress[0] = static_cast<int>(words.w[1]);
        pRebuild->progress[1] = static_cast<int>(words.w[2]);
    }
    return 0;
}
