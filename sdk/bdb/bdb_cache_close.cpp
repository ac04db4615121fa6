/*
 * Closes and nulls all store handles; a null argument or an out-of-range store count does nothing.
 */
#include <quor/bdb.h>

#include "bdb_cache_internal.h"

extern "C" void QUORBDbCacheClose(const QUORBDBCACHE *pCache, RecordStore **rgpStores)
{
    if (pCache && rgpStores && pCache->cStores > 0 && pCache->cStores <= QUOR_BDB_CACHE_MAX_STORES)
        quor::bdb::cache::closeAll(pCache, rgpStores);
}
