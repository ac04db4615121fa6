/*
 * Hands the handle's store to the shared cache's check-and-rebuild, passing its address so the
 * store pointer can be replaced.
 */
#include <quor/error.h>
#include <quor/share.h>

#include <syslog.h>

#include "share_internal.h"

extern "C" int QUORShareDBCheckAndRebuild(PShareDb *ppShareDb)
{
    if (!ppShareDb || !*ppShareDb) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int r = QUORBDbCacheCheckAndRebuild(&quor::share::cache(), &(*ppShareDb)->pStore);
    if (r < 0)
        syslog(LOG_ERR, "%s:%d QUORShareDBRebuild failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    return r;
}
