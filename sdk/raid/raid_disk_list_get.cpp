/*
 * Lists the members of the md array named by szPath from sysfs, for the number RaidMdFromArgs
 * yields; for md2 the pattern is /sys/block/md2/md/dev-*.
 */
#include <quor/error.h>
#include <quor/raid.h>

#include <cstdio>

#include "raid/raid_internal.h"

extern "C" int SLIBRaidDiskListGet(const char *szPath, PSLIBRAIDDISK *ppList)
{
    int md;
    if (!quor::RaidMdFromArgs(szPath, ppList != nullptr, &md))
        return -1;
    char szPattern[128];
    std::snprintf(szPattern, sizeof(szPattern), "/sys/block/md%d/md/dev-*", md);
    return quor::RaidDiskListFromPattern(szPattern, ppList);
}
