/*
 * Runs the group cache's check-and-rebuild over the store handles copied into an array, then
 * copies the array back, so any handles it changed reach the caller's set. A failure is logged and
 * returned.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <syslog.h>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupDBCheckAndRebuild(PGroupDb *ppGroupDb)
{
    if (!ppGroupDb || !*ppGroupDb) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    RecordStore *rg[kStores];
    to_array(*ppGroupDb, rg);
    int r = QUORBDbCacheCheckAndRebuild(&cache(), rg);
    from_array(*ppGroupDb, rg);
    if (r < 0)
        syslog(LOG_ERR, "%s:%d QUORGroupDBRebuild failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    return r;
}
