/*
 * Helpers behind the record-store cache. valid checks a descriptor, at maps a build position to a
 * store index through the optional rgOrder, and TmpSet owns a private build directory. buildNew
 * opens each store under a prefix, fills them through pfnBuild, stamps each with its source's
 * times, syncs and reopens them, and hands the handles out only when every step succeeds. A
 * failure closes the set and unlinks its files.
 */
#include <quor/error.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "bdb_cache_internal.h"
#include "bdb_private_dir.h"
#include "bdb_internal.h"

namespace quor::bdb::cache {

// Rejects null or empty prefixes, a store count outside 1 to the maximum, a missing builder, a
// null source name, a store source outside -1 to cSources-1, and order entries out of range.
bool valid(const QUORBDBCACHE *c)
{
    bool ok = c && c->szPrefix && *c->szPrefix && c->szTmpPrefix && *c->szTmpPrefix && c->cStores > 0 &&
              c->cStores <= QUOR_BDB_CACHE_MAX_STORES && c->rgStores && c->pfnBuild && c->cSources >= 0 &&
              c->cSources <= QUOR_BDB_CACHE_MAX_STORES && (c->cSources == 0 || c->rgszSources);
    for (int i = 0; ok && i < c->cStores; ++i) {
        const QUORBDBCACHESTORE &s = c->rgStores[i];
        ok = s.szSuffix && s.source >= -1 && s.source < c->cSources &&
             (!c->rgOrder || (c->rgOrder[i] >= 0 && c->rgOrder[i] < c->cStores));
    }
    for (int i = 0; ok && i < c->cSources; ++i)
        ok = c->rgszSources[i] != nullptr;
    if (!ok)
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    return ok;
}

// With rgOrder {2, 0, 1}, position 0 gives store 2; without rgOrder, position and index match.
int at(const QUORBDBCACHE *c, int pos)
{
    return c->rgOrder ? c->rgOrder[pos] : pos;
}

std::string path(const char *prefix, const QUORBDBCACHESTORE &s)
{
    return std::string(prefix) + s.szSuffix;
}

TmpSet::TmpSet(const QUORBDBCACHE *c)
{
    // mkdtemp fills the six X's, so "/tmp/c.XXXXXX" becomes something like "/tmp/c.k3Zq9a"; on
    // failure dir_ stays empty and the destructor removes nothing.
    std::string templ = std::string(c->szTmpPrefix) + ".XXXXXX";
    if (!mkdtemp(templ.data())) {
        syslog(LOG_ERR, "%s:%d mkdtemp(%s) failed. errno=%d/%m", QUOR_FILE, __LINE__, templ.c_str(), errno);
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return;
    }
    dir_ = templ;
    const char *base = std::strrchr(c->szTmpPrefix, '/');
    // Store paths go inside the directory under the prefix's base name, for example
    // "/tmp/c.k3Zq9a/c".
    prefix_ = dir_ + "/" + (base ? base + 1 : c->szTmpPrefix);
}

TmpSet::~TmpSet()
{
    if (dir_.empty())
        return;
    // Saved and restored so that removing the directory keeps the error that led here.
    int code = SLIBErrorGet();
    if (quor::bdb::RemovePrivateDir(dir_) < 0)
        syslog(LOG_ERR, "%s:%d rmdir(%s) failed. errno=%d/%m", QUOR_FILE, __LINE__, dir_.c_str(), errno);
    SLIBErrorSetCode(code);
}

void closeAll(const QUORBDBCACHE *c, RecordStore **stores)
{
    for (int i = 0; i < c->cStores; ++i) {
        if (stores[i])
            QUORBDbClose(stores[i]);
        // Every slot is nulled, so a second call closes nothing twice.
        stores[i] = nullptr;
    }
}

void adopt(const QUORBDBCACHE *c, RecordStore **dst, RecordStore **src)
{
    // The old handles in dst are closed first, and src is emptied so each handle has one owner.
    closeAll(c, dst);
    for (int i = 0; i < c->cStores; ++i) {
        dst[i] = src[i];
        src[i] = nullptr;
    }
}

void unlinkAll(const QUORBDBCACHE *c, const std::string &prefix)
{
    for (int i = 0; i < c->cStores; ++i)
        unlink(path(prefix.c_str(), c->rgStores[i]).c_str());
}

// Stops at the first unreadable source; quiet skips the log and the error code.
bool sourceTimes(const QUORBDBCACHE *c, struct stat *sts, bool quiet)
{
    for (int i = 0; i < c->cSources; ++i) {
        if (stat(c->rgszSources[i], &sts[i]) < 0) {
            if (!quiet) {
                syslog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", QUOR_FILE, __LINE__, c->rgszSources[i], errno);
                QUOR_ERR(QUOR_ERR_STAT_FAILED);
            }
            return false;
        }
    }
    return true;
}

// Holds the nanosecond mtime, size, device and inode: mtime 100 s 5 ns, size 10, device 2 and
// inode 7 give "100.000000005 10 2 7".
std::string stamp(const struct stat &st)
{
    char text[128];
    std::snprintf(text, sizeof text, "%lld.%09ld %lld %llu %llu", static_cast<long long>(st.st_mtim.tv_sec),
                  static_cast<long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    return text;
}

int writeSyncTimes(const QUORBDBCACHE *c, RecordStore **stores, const struct stat *sts)
{
    for (int i = 0; i < c->cStores; ++i) {
        int src = c->rgStores[i].source;
        if (src < 0)
            continue;
        std::string st = stamp(sts[src]);
        // The stamp is stored with its terminator, size plus one.
        if (QUORBDbConfSyncTimeSet(stores[i], static_cast<int>(sts[src].st_mtime)) < 0 ||
            QUORBDbSet(stores[i], QUOR_BDB_KEY_SYNC_STAMP, QUOR_BDB_KEY_SYNC_STAMP_LEN, st.c_str(),
                       static_cast<int>(st.size()) + 1) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbConfSyncTimeSet() failed!! quorerr=0x%04X", QUOR_FILE, __LINE__,
                   SLIBErrorGet());
            return -1;
        }
    }
    return 0;
}

int buildNew(const QUORBDBCACHE *c, const std::string &prefix, RecordStore **stores)
{
    RecordStore *fresh[QUOR_BDB_CACHE_MAX_STORES] = {};
    auto fail = [&]() {
        closeAll(c, fresh);
        unlinkAll(c, prefix);
        return -1;
    };
    for (int pos = 0; pos < c->cStores; ++pos) {
        int i = at(c, pos);
        const QUORBDBCACHESTORE &s = c->rgStores[i];
        std::string p = path(prefix.c_str(), s);
        fresh[i] = QUORBDbOpen(p.c_str(), O_RDWR | O_CREAT | O_EXCL, s.allowDuplicates, s.mode);
        if (!fresh[i]) {
            syslog(LOG_ERR, "%s:%d QUORBDbOpen [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, p.c_str(),
                   SLIBErrorGet());
            return fail();
        }
        if (QUORBDbDeprecatedSet(fresh[i], 0) < 0)
            return fail();
    }
    // Times taken before reading: a plain file changed during the build leaves the set stale.
    struct stat sts[QUOR_BDB_CACHE_MAX_STORES] = {};
    bool early = sourceTimes(c, sts, true);
    if (c->pfnBuild(fresh, c->pBuildCtx) < 0)
        return fail();
    // Sources unreadable before the build are tried again after it, with logging.
    if (!early && !sourceTimes(c, sts, false))
        return fail();
    if (writeSyncTimes(c, fresh, sts) < 0)
        return fail();
    // Every page goes out before the files are reopened, so other processes see the whole set;
    // a full disk here fails the build instead of leaving a short store.
    for (int i = 0; i < c->cStores; ++i)
        if (sync(fresh[i]) < 0)
            return fail();
    for (int pos = 0; pos < c->cStores; ++pos) {
        int i = at(c, pos);
        const QUORBDBCACHESTORE &s = c->rgStores[i];
        QUORBDbClose(fresh[i]);
        std::string p = path(prefix.c_str(), s);
        fresh[i] = QUORBDbOpen(p.c_str(), O_RDWR, s.allowDuplicates, s.mode);
        if (!fresh[i]) {
            syslog(LOG_ERR, "%s:%d QUORBDbOpen [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, p.c_str(),
                   SLIBErrorGet());
            return fail();
        }
    }
    // Only a complete set reaches stores; on failure the caller's array is left as it was.
    for (int i = 0; i < c->cStores; ++i)
        stores[i] = fresh[i];
    return 0;
}

} // namespace quor::bdb::cache
