/*
 * Maps an md member state text to a disk state; the tests run in order, so "faulty" wins, and any
 * text without "spare" counts as active.
 */
#include "raid/raid_internal.h"

#include <cstring>

namespace quor {

int RaidDiskStateFromLine(const char *szState)
{
    if (std::strstr(szState, "faulty"))
        return SLIB_RAID_DISK_FAULTY;
    if (std::strstr(szState, "error"))
        return SLIB_RAID_DISK_ERROR;
    if (std::strstr(szState, "in_sync") || !std::strstr(szState, "spare"))
        return SLIB_RAID_DISK_ACTIVE;
    return SLIB_RAID_DISK_SPARE;
}

} // namespace quor
