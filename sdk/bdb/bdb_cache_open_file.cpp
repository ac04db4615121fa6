#include <quor/bdb.h>
#include <quor/error.h>

#include <fcntl.h>
#include <syslog.h>

#include "bdb_cache_internal.h"

extern "C" int QUORBDbCacheOpenFile(const QUORBDBCACHE *pCache, const char *szPrefix, RecordStore **rgpStores)
{
    using namespace quor::bdb::cache;
    if (!valid(pCache) || !szPrefix || !*szPrefix || !rgpStores) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    RecordStore *opened[QUOR_BDB_CACHE_MAX_STORES] = {};
    int missing = 0, damaged = 0;
    for (int pos = 0; pos < pCache->cStores; ++pos) {
        int i = at(pCache, pos);
        const QUORBDBCACHESTORE &s = pCache->rgStores[i];
        std::string p = path(szPrefix, s);
        opened[i] = QUORBDbOpen(p.c_str(), O_RDWR, s.allowDuplicates, s.mode);
        if (opened[i])
            continue;
        int code = SLIBErrorGet();
        if (code == QUOR_ERR_DB_BAD_ARGUMENT) {
            // A damaged or foreign file: the cache is thrown away and built again.
            syslog(LOG_ERR, "%s:%d [%s] cannot be read, so rebuild db.", QUOR_FILE, __LINE__, p.c_str());
            ++damaged;
            continue;
        }
        if (code == QUOR_ERR_FILE_NOT_FOUND) {
            ++missing;
            continue;
        }
        syslog(LOG_ERR, "%s:%d QUORBDbOpen [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, p.c_str(), code);
        closeAll(pCache, opened);
        return -1;
    }
    if (!missing && !damaged) {
        adopt(pCache, rgpStores, opened);
        return 0;
    }
    // The live set is always built aside and renamed into place: other processes never open a
    // half-built set, and files that do exist are replaced rather than built into (the id
    // stores keep duplicates, so their records would be added a second time). A set under
    // another prefix is built afresh where it is.
    RecordStore *built[QUOR_BDB_CACHE_MAX_STORES] = {};
    closeAll(pCache, opened);
    if (std::string(szPrefix) != pCache->szPrefix) {
        unlinkAll(pCache, szPrefix);
        if (buildNew(pCache, szPrefix, built) < 0)
            return -1;
    } else if (QUORBDbCacheRebuild(pCache, built) < 0) {
        return -1;
    }
    adopt(pCache, rgpStores, built);
    return 1;
}
