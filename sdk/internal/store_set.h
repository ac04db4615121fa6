// Pieces shared by the account stores (users, groups, shares): the locks of one operation and
// the locked session over one store set.
#pragma once

#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

namespace quor::store {

// The locks of one operation, taken for at most 5 seconds and given back once.
class LockHold {
public:
    LockHold() = default;
    LockHold(const LockHold &) = delete;
    LockHold &operator=(const LockHold &) = delete;
    ~LockHold() { release(); }
    // 0, or -1 with 0x0400.
    int take(int lockRequest);
    // 0 (also when nothing is held), or -1 with 0x0500.
    int release();
    bool held() const { return bits_ != 0; }

private:
    int bits_ = 0;
};

// One locked operation on the set that Open gives and Close takes back: the locks and the set
// given back by end() (or the destructor) on every path.
template <auto Open, auto Close> class LockedSet {
public:
    using Db = decltype(Open());

    LockedSet() = default;
    LockedSet(const LockedSet &) = delete;
    LockedSet &operator=(const LockedSet &) = delete;
    ~LockedSet() { end(0); }
    // 0, or -1 with 0x0400 (lock) or 0x0900 (database).
    int begin(int lockRequest)
    {
        if (lock_.take(lockRequest) < 0)
            return -1;
        db = Open();
        if (!db) {
            QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
            return -1;
        }
        return 0;
    }
    // result, or -1 with 0x0500 when a release failed.
    int end(int result)
    {
        Close(db);
        db = nullptr;
        return lock_.release() < 0 ? -1 : result;
    }
    Db db = nullptr;

private:
    LockHold lock_;
};

// The key of an account or share name: the name upper-cased into out (size bytes), its
// length, or -1 (name empty, too long, or not convertible; 0x0D00 raised unless the converter
// set a code). Success touches no error state: every lookup and every line of a build goes
// through here, and raising an error records a backtrace.
int upper_key(const char *name, char *out, int size);

// A fresh set of N stores opened from the files under prefix (the cache's other files),
// filled in by fromArray and put in *ppDb in place of the set there, which close takes back:
// the cache's answer, or -1. Errors are raised and logged as from file:line, the caller's.
template <int N, class Db>
int open_set_file(Db **ppDb, const char *prefix, const QUORBDBCACHE &cache,
                  void (*fromArray)(Db *, RecordStore *const *), void (*close)(Db *), const char *file, int line)
{
    if (!ppDb || !prefix || !*prefix) {
        SLIBErrorSet(QUOR_ERR_BAD_PARAMETER, file, line);
        return -1;
    }
    Db *db = static_cast<Db *>(std::calloc(1, sizeof(Db)));
    if (!db) {
        syslog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", file, line, errno);
        SLIBErrorSet(QUOR_ERR_OUT_OF_MEMORY, file, line);
        return -1;
    }
    RecordStore *rg[N] = {};
    int r = QUORBDbCacheOpenFile(&cache, prefix, rg);
    if (r < 0) {
        std::free(db);
        return -1;
    }
    fromArray(db, rg);
    close(*ppDb);
    *ppDb = db;
    return r;
}

} // namespace quor::store
