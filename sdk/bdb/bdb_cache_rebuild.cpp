/*
 * Builds a whole new store set in a private directory, then renames each new file over its live
 * name in the cache's check order. After all renames succeed, the replaced files are marked
 * deprecated so processes still holding them can tell. The TmpSet removes whatever is left in its
 * directory when the function returns. On success the new handles go to rgpNew, or are closed when
 * it is null.
 */
#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "bdb_cache_internal.h"

extern "C" int QUORBDbCacheRebuild(const QUORBDBCACHE *pCache, RecordStore **rgpNew)
{
    using namespace quor::bdb::cache;
    if (!valid(pCache))
        return -1;
    TmpSet place(pCache);
    if (!place.ok())
        return -1;
    const std::string &tmp = place.prefix();
    RecordStore *fresh[QUOR_BDB_CACHE_MAX_STORES] = {};
    // On failure buildNew leaves nothing under tmp, and the live files are untouched.
    if (buildNew(pCache, tmp, fresh) < 0) {
        syslog(LOG_ERR, "%s:%d build of [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, tmp.c_str(), SLIBErrorGet());
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    // The files being replaced, to tell the processes that still hold them. One that cannot be
    // opened (missing or damaged) has nobody to tell.
    RecordStore *old[QUOR_BDB_CACHE_MAX_STORES] = {};
    for (int i = 0; i < pCache->cStores; ++i) {
        const QUORBDBCACHESTORE &s = pCache->rgStores[i];
        std::string live = path(pCache->szPrefix, s);
        // The files are opened before the renames, so these handles keep the old files after their
        // names are taken.
        if (access(live.c_str(), F_OK) == 0)
            old[i] = QUORBDbOpen(live.c_str(), O_RDWR, s.allowDuplicates, s.mode);
    }
    for (int pos = 0; pos < pCache->cStores; ++pos) {
        const QUORBDBCACHESTORE &s = pCache->rgStores[at(pCache, pos)];
        std::string from = path(tmp.c_str(), s), to = path(pCache->szPrefix, s);
        // A rename that fails after earlier ones succeeded leaves those earlier stores already
        // replaced.
        if (rename(from.c_str(), to.c_str()) < 0) {
            int err = errno;
            syslog(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", QUOR_FILE, __LINE__, from.c_str(), to.c_str(), err);
            closeAll(pCache, old);
            closeAll(pCache, fresh);
            QUOR_ERR(err == EACCES ? QUOR_ERR_PERMISSION_DENIED : QUOR_ERR_RENAME_FAILED);
            return -1;
        }
    }
    // The flag is written only after every rename succeeded, so a failed rebuild marks nothing.
    for (int i = 0; i < pCache->cStores; ++i)
        if (old[i])
            QUORBDbDeprecatedSet(old[i], 1);
    closeAll(pCache, old);
    if (rgpNew)
        adopt(pCache, rgpNew, fresh);
    else
        closeAll(pCache, fresh);
    return 0;
}
