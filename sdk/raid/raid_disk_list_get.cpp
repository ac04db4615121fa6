#include <quor/error.h>
#include <quor/raid.h>

#include <cstdio>
#include <syslog.h>

#include "raid/raid_internal.h"

extern "C" int SLIBRaidDiskListGet(const char *szPath, PSLIBRAIDDISK *ppList)
{
    if (!szPath || !ppList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int md;
    if (!quor::RaidParseMdPath(szPath, &md)) {
        syslog(LOG_DEBUG, "%s:%d invalide path %s, errno=%m", QUOR_FILE, __LINE__, szPath);
        QUOR_ERR(QUOR_ERR_BAD_DEVICE_PATH);
        return -1;
    }
    char szPattern[128];
    std::snprintf(szPattern, sizeof(szPattern), "/sys/block/md%d/md/dev-*", md);
    return quor::RaidDiskListFromPattern(szPattern, ppList);
}
