#include <quor/error.h>
#include <quor/lock.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "bdb/bdb_internal.h"
#include "user_internal.h"

namespace quor::user {

namespace {

// Lookups by key keep the set they used open for the next one: opening five stores through the
// library costs far more than the lookup itself. A kept set is used again only while every
// store file at its path is still the very file it holds, unchanged since it was kept (same
// device, inode, size, modification and change times): the library caches pages per handle,
// so a handle on a file that someone has written since would read stale pages. Writers hold
// lock_pw exclusively, so under our shared hold the files cannot change between the check and
// the lookup; a rebuild by another reader renames new files in, which the inode shows.
// Timestamps have a coarse clock: a file written within the last second could be written again
// without its times changing, so such a set is not kept. The cache check of the database runs
// on a kept set exactly as on a fresh one.
struct Stamp {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime, ctime;
};

constexpr time_t kSettleSeconds = 1;

PUserDb gKept = nullptr;
Stamp gStamps[kStores];

bool same(const Stamp &a, const struct stat &st)
{
    return a.dev == st.st_dev && a.ino == st.st_ino && a.size == st.st_size && a.mtime.tv_sec == st.st_mtim.tv_sec &&
           a.mtime.tv_nsec == st.st_mtim.tv_nsec && a.ctime.tv_sec == st.st_ctim.tv_sec &&
           a.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

std::string storePath(int i)
{
    return std::string(QUOR_USER_DB_PREFIX) + cache().rgStores[i].szSuffix;
}

void dropKept()
{
    QUORUserDBClose(gKept);
    gKept = nullptr;
}

bool keptStillValid()
{
    if (!gKept)
        return false;
    for (int i = 0; i < kStores; ++i) {
        struct stat st;
        if (lstat(storePath(i).c_str(), &st) != 0 || !same(gStamps[i], st))
            return false;
    }
    return true;
}

// The set after a lookup: kept when every file has settled, else closed.
void keep(PUserDb db)
{
    RecordStore *rg[kStores];
    to_array(db, rg);
    const time_t settled = time(nullptr) - kSettleSeconds;
    Stamp stamps[kStores];
    for (int i = 0; i < kStores; ++i) {
        DB *h = rg[i] ? quor::bdb::handle(rg[i]) : nullptr;
        struct stat st;
        if (!h || fstat(h->fd(h), &st) != 0 || st.st_mtim.tv_sec >= settled || st.st_ctim.tv_sec >= settled) {
            QUORUserDBClose(db);
            return;
        }
        stamps[i] = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    dropKept();
    gKept = db;
    for (int i = 0; i < kStores; ++i)
        gStamps[i] = stamps[i];
}

PUserDb openForLookup()
{
    if (keptStillValid()) {
        PUserDb db = gKept;
        gKept = nullptr;
        if (QUORUserDBCheckAndRebuild(&db) < 0) {
            QUORUserDBClose(db);
            return nullptr;
        }
        return db;
    }
    dropKept();
    return QUORUserDBOpen();
}

} // namespace

int Session::open(int lockRequest, PUserDb (*opener)())
{
    if (lock_.take(lockRequest) < 0)
        return -1;
    db = opener();
    if (!db) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    return 0;
}

int Session::begin(int lockRequest)
{
    return open(lockRequest, QUORUserDBOpen);
}

int Session::beginLookup()
{
    lookup_ = true;
    return open(QUOR_LOCK_PW | QUOR_LOCK_SH, openForLookup);
}

void Session::close()
{
    // Kept only while the shared lock is still held, so that the stamps describe what the
    // lookup read.
    if (lookup_ && db && lock_.held())
        keep(db);
    else
        QUORUserDBClose(db);
    db = nullptr;
}

int Session::end(int result)
{
    close();
    return lock_.release() < 0 ? -1 : result;
}

Session::~Session()
{
    end(0);
}

bool is_rename(const char *szOld, const PUserRecord pUser)
{
    return szOld && pUser && pUser->szName && std::string_view(szOld) != pUser->szName;
}

} // namespace quor::user
