/*
 * Opens the cache's stores under its own prefix; only a set opened as found goes on to the check
 * and rebuild.
 */
#include <quor/bdb.h>

extern "C" int QUORBDbCacheOpen(const QUORBDBCACHE *pCache, RecordStore **rgpStores)
{
    int rc = QUORBDbCacheOpenFile(pCache, pCache ? pCache->szPrefix : nullptr, rgpStores);
    if (rc != 0)
        return rc;
    return QUORBDbCacheCheckAndRebuild(pCache, rgpStores);
}
