/*
 * Writes into each open store the sync time and stamp of its plain file, after checking the
 * description and reading every plain file's status (with failures logged).
 */
#include <quor/bdb.h>
#include <quor/error.h>

#include "bdb_cache_internal.h"

extern "C" int QUORBDbCacheSyncTimeSet(const QUORBDBCACHE *pCache, RecordStore **rgpStores)
{
    using namespace quor::bdb::cache;
    if (!valid(pCache))
        return -1;
    if (!rgpStores) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    struct stat sts[QUOR_BDB_CACHE_MAX_STORES] = {};
    if (!sourceTimes(pCache, sts, false))
        return -1;
    return writeSyncTimes(pCache, rgpStores, sts);
}
