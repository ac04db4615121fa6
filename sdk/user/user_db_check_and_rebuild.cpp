/*
 * Checks the user stores through the shared cache and rebuilds them when needed, handing the
 * handle's stores over as an array.
 */
#include <quor/error.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORUserDBCheckAndRebuild(PUserDb *ppUserDb)
{
    if (!ppUserDb || !*ppUserDb) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    RecordStore *rg[kStores];
    to_array(*ppUserDb, rg);
    int r = QUORBDbCacheCheckAndRebuild(&cache(), rg);
    // The array is copied back even when the check fails, so the handle holds whatever store
    // pointers the cache call left in it.
    from_array(*ppUserDb, rg);
    if (r < 0)
        syslog(LOG_ERR, "%s:%d QUORUserDBRebuild failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    return r;
}
