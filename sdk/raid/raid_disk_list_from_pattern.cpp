/*
 * Builds a disk list with one RaidDiskCreate for each path a glob pattern matches. No match gives
 * an empty list and 0; a failing member frees the partial list and returns -1 without touching
 * *ppList.
 */
#include "raid/raid_internal.h"

#include <quor/error.h>

#include <glob.h>
#include <syslog.h>

namespace quor {

int RaidDiskListFromPattern(const char *szPattern, PSLIBRAIDDISK *ppList)
{
    glob_t g{};
    int rc = glob(szPattern, 0, nullptr, &g);
    if (rc == GLOB_NOMATCH) {
        globfree(&g);
        *ppList = nullptr;
        return 0;
    }
    if (rc != 0) {
        syslog(LOG_DEBUG, "%s:%d failed to glob '%s', errno=%m", QUOR_FILE, __LINE__, szPattern);
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        globfree(&g);
        return -1;
    }
    // Pushed on the head: the list ends up in reverse listing order.
    PSLIBRAIDDISK pList = nullptr;
    // glob sorts its matches, so dev-sda1 then dev-sdb1 end up as sdb1 first and sda1 second.
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        PSLIBRAIDDISK pDisk = RaidDiskCreate(g.gl_pathv[i]);
        if (!pDisk) {
            syslog(LOG_DEBUG, "%s:%d Failed to create disk info from %s ,errno=0X%X", QUOR_FILE, __LINE__,
                   g.gl_pathv[i], SLIBErrorGet());
            SLIBRaidDiskListFree(pList);
            globfree(&g);
            return -1;
        }
        pDisk->pNext = pList;
        pList = pDisk;
    }
    globfree(&g);
    *ppList = pList;
    return 0;
}

} // namespace quor
