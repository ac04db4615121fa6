#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <syslog.h>

#include "bdb_cache_internal.h"
#include "bdb_internal.h"

namespace {

enum class Verdict { Fresh, Stale, Reopen, Fail };

using namespace quor::bdb::cache;

Verdict checkFiles(const QUORBDBCACHE *c, RecordStore **stores)
{
    for (int pos = 0; pos < c->cStores; ++pos) {
        int i = at(c, pos);
        std::string p = path(c->szPrefix, c->rgStores[i]);
        struct stat st {};
        if (stat(p.c_str(), &st) < 0) {
            syslog(LOG_ERR, "%s:%d stat(%s) failed, so rebuild db. (errno=%s)", QUOR_FILE, __LINE__, p.c_str(),
                   strerror(errno));
            return Verdict::Stale;
        }
        if (st.st_size < QUOR_BDB_CACHE_MIN_SIZE) {
            syslog(LOG_ERR, "%s:%d st_size(%s)=%llu, so rebuild db.", QUOR_FILE, __LINE__, p.c_str(),
                   static_cast<unsigned long long>(st.st_size));
            return Verdict::Stale;
        }
        // Each handle keeps its own page cache, so a process that has already read the flag
        // would not see it change: a live file that is no longer the one held open was
        // replaced by another process just the same.
        DB *db = quor::bdb::handle(stores[i]);
        struct stat held {};
        if (fstat(db->fd(db), &held) == 0 && (held.st_dev != st.st_dev || held.st_ino != st.st_ino))
            return Verdict::Reopen;
        int deprecated = QUORBDbDeprecatedGet(stores[i]);
        if (deprecated == 1)
            return Verdict::Reopen;
        // The cache can always be thrown away: a store that lost its flag is built again
        // rather than locking every later open out.
        if (deprecated < 0) {
            syslog(LOG_ERR, "%s:%d deprecated flag of [%s] unreadable, so rebuild db. quorerr=0x%04X", QUOR_FILE,
                   __LINE__, p.c_str(), SLIBErrorGet());
            return Verdict::Stale;
        }
    }
    return Verdict::Fresh;
}

Verdict checkSources(const QUORBDBCACHE *c, RecordStore **stores)
{
    for (int src = 0; src < c->cSources; ++src) {
        int store = -1;
        for (int pos = 0; pos < c->cStores && store < 0; ++pos)
            if (c->rgStores[at(c, pos)].source == src)
                store = at(c, pos);
        if (store < 0)
            continue;
        struct stat st {};
        if (stat(c->rgszSources[src], &st) < 0) {
            int err = errno;
            syslog(LOG_ERR, "%s:%d stat(%s) failed. errno=%d/%m", QUOR_FILE, __LINE__, c->rgszSources[src], err);
            QUOR_ERR(err == EACCES   ? QUOR_ERR_PERMISSION_DENIED
                     : err == ENOMEM ? QUOR_ERR_OUT_OF_MEMORY
                     : err == ENOENT ? QUOR_ERR_NO_SUCH_DEVICE
                                     : QUOR_ERR_STAT_FAILED);
            return Verdict::Fail;
        }
        int r = QUORBDbIsNeedToRebuild(stores[store], static_cast<int>(st.st_mtime));
        if (r == 1)
            return Verdict::Stale;
        // Whole seconds miss a change made in the second of the last write; a store that has
        // no stamp is judged by the seconds alone.
        if (r == 0) {
            char *held = nullptr;
            int cbHeld = 0;
            bool changed = QUORBDbGet(stores[store], QUOR_BDB_KEY_SYNC_STAMP, QUOR_BDB_KEY_SYNC_STAMP_LEN, &held,
                                      &cbHeld) == 0 &&
                           std::string_view(held, static_cast<std::size_t>(cbHeld)) != stamp(st) + '\0';
            std::free(held);
            if (changed)
                return Verdict::Stale;
        }
        if (r < 0) {
            syslog(LOG_ERR, "%s:%d sync time of [%s] unreadable, so rebuild db. quorerr=0x%04X", QUOR_FILE, __LINE__,
                   c->rgStores[store].szSuffix, SLIBErrorGet());
            return Verdict::Stale;
        }
    }
    return Verdict::Fresh;
}

} // namespace

extern "C" int QUORBDbCacheCheckAndRebuild(const QUORBDBCACHE *pCache, RecordStore **rgpStores)
{
    if (!valid(pCache))
        return -1;
    if (!rgpStores) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    for (int i = 0; i < pCache->cStores; ++i)
        if (!rgpStores[i]) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }
    Verdict v = checkFiles(pCache, rgpStores);
    if (v == Verdict::Fresh)
        v = checkSources(pCache, rgpStores);
    switch (v) {
    case Verdict::Fresh:
        return 0;
    case Verdict::Fail:
        return -1;
    case Verdict::Reopen:
        if (QUORBDbCacheOpenFile(pCache, pCache->szPrefix, rgpStores) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbCacheOpenFile() Error, SLIBError=(0x%04X)", QUOR_FILE, __LINE__,
                   SLIBErrorGet());
            return -1;
        }
        return 1;
    case Verdict::Stale:
        break;
    }
    RecordStore *fresh[QUOR_BDB_CACHE_MAX_STORES] = {};
    if (QUORBDbCacheRebuild(pCache, fresh) < 0) {
        syslog(LOG_ERR, "%s:%d QUORBDbCacheRebuild failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    // The handles held here may be on files that another process has open as well.
    for (int i = 0; i < pCache->cStores; ++i)
        QUORBDbDeprecatedSet(rgpStores[i], 1);
    adopt(pCache, rgpStores, fresh);
    return 1;
}
