/*
 * Checks the path and output flag of the array calls and turns "/dev/md<n>" into its number; a
 * path of any other form is logged and reported as a bad device path.
 */
#include <quor/error.h>

#include <syslog.h>

#include "raid/raid_internal.h"

namespace quor {

bool RaidMdFromArgs(const char *szPath, bool bOutOk, int *pMd)
{
    if (!szPath || !bOutOk) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return false;
    }
    if (!RaidParseMdPath(szPath, pMd)) {
        syslog(LOG_DEBUG, "%s:%d invalide path %s, errno=%m", QUOR_FILE, __LINE__, szPath);
        QUOR_ERR(QUOR_ERR_BAD_DEVICE_PATH);
        return false;
    }
    return true;
}

} // namespace quor
