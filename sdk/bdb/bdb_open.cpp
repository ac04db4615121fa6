#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "bdb_internal.h"

#include "bdb_private_dir.h"
namespace {

using quor::bdb::Store;

int openCode(int err)
{
    switch (err) {
    case EINVAL:
        return QUOR_ERR_DB_BAD_ARGUMENT;
    case EACCES:
        return QUOR_ERR_PERMISSION_DENIED;
    case ENOSPC:
        return QUOR_ERR_DISK_FULL;
    case ENOENT:
        return QUOR_ERR_FILE_NOT_FOUND;
    default:
        return QUOR_ERR_FILE_OPEN_FAILED;
    }
}

RecordStore *fail(Store *store, int err)
{
    if (store->fd >= 0)
        close(store->fd);
    std::free(store);
    int code = openCode(err);
    if (code == QUOR_ERR_FILE_OPEN_FAILED) {
        errno = err;
        syslog(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", QUOR_FILE, __LINE__, err);
    }
    QUOR_ERR(code);
    return nullptr;
}

// Stores hold account data: only regular files are used, a root process uses only its own,
// and it gives them the owning database's mode whatever the creation mask or an earlier mode
// said. A file someone else made under a root store's name is refused like a damaged one; the
// databases then build a store of their own over it.
int checkFile(int fd, int mode)
{
    struct stat st {};
    if (fstat(fd, &st) < 0)
        return errno;
    if (!S_ISREG(st.st_mode) || (geteuid() == 0 && st.st_uid != 0))
        return EINVAL;
    if (geteuid() == 0 && (st.st_mode & 07777) != static_cast<mode_t>(mode) &&
        fchmod(fd, static_cast<mode_t>(mode)) < 0)
        syslog(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", QUOR_FILE, __LINE__, errno);
    return 0;
}

// The library takes some fields of a file's first page on trust and divides by them while
// opening, so a damaged first page would bring the process down instead of failing the open.
// The fields it relies on are checked here first: a B-tree meta page (in either byte order),
// a page size it can have written, and a sound minimum of keys per page and root page.
int checkMetaPage(int fd, off_t fileSize)
{
    constexpr uint32_t kBtreeMagic = 0x053162, kBtreeMetaType = 9;
    unsigned char meta[96];
    if (fileSize == 0)
        return 0; // a new store that the library has yet to write
    if (fileSize < static_cast<off_t>(sizeof meta) ||
        pread(fd, meta, sizeof meta, 0) != static_cast<ssize_t>(sizeof meta))
        return EINVAL;
    auto word = [&meta](int off, bool swap) {
        uint32_t v;
        std::memcpy(&v, meta + off, sizeof v);
        return swap ? __builtin_bswap32(v) : v;
    };
    bool swap = word(12, false) != kBtreeMagic;
    if (word(12, swap) != kBtreeMagic || meta[25] != kBtreeMetaType)
        return EINVAL;
    uint32_t pageSize = word(20, swap), lastPage = word(32, swap), minKey = word(76, swap), root = word(88, swap);
    bool sizeOk = pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    if (!sizeOk || fileSize % pageSize != 0 || minKey < 2 || minKey > pageSize || root == 0 || root > lastPage)
        return EINVAL;
    return 0;
}

// A new, empty store at path: 0, or the errno of the failure, with nothing left behind.
// Asked to create a file by its path, the library first makes a "__db." temporary beside it
// and, while that name is taken (by a file a failed create left, or one that anyone who may
// write the directory put there), waits for it to go away without end. So the store is made
// in a directory of its own that only this user can write, under a name nobody can guess, and
// then linked into place, which neither follows a link nor replaces a file.
int createStore(const char *path, int fileMode, BTREEINFO *info)
{
    std::string target(path);
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string place = dir + (dir == "/" ? "" : "/") + ".db.new.XXXXXX";
    if (!mkdtemp(place.data()))
        return errno;
    std::string made = place + "/" + base;
    int err = 0;
    DB *db = dbopen(made.c_str(), O_RDWR | O_CREAT | O_EXCL, fileMode, DB_BTREE, info);
    if (!db) {
        err = errno ? errno : EIO;
    } else {
        errno = 0;
        int synced = db->sync(db, 0);
        int closed = db->close(db);
        if (synced != 0 || closed != 0)
            err = errno ? errno : EIO;
    }
    if (!err && link(made.c_str(), path) != 0)
        err = errno;
    quor::bdb::RemovePrivateDir(place);
    return err;
}

} // namespace

extern "C" RecordStore *QUORBDbOpen(const char *szPath, int openFlags, int allowDuplicates, int mode)
{
    if (!szPath || !*szPath) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    auto *store = static_cast<Store *>(std::calloc(1, sizeof(Store)));
    if (!store) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    store->fd = -1;
    int fileMode = mode & 07777;
    BTREEINFO info{};
    info.psize = quor::bdb::kPageSize;
    if (allowDuplicates == 1)
        info.flags = R_DUP;
    int dbFlags = openFlags & ~(O_EXCL | O_NOFOLLOW);

    // Stores live in "/tmp", where anyone may plant a link. An existing file is opened here
    // without following links and handed to the library through its descriptor's name. A new
    // one is made by createStore and then opened the same way.
    store->fd = open(szPath, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (store->fd < 0) {
        int err = errno;
        if (err != ENOENT || !(openFlags & O_CREAT))
            return fail(store, err == ELOOP ? EINVAL : err);
        if (int bad = createStore(szPath, fileMode, &info))
            return fail(store, bad);
        store->fd = open(szPath, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (store->fd < 0)
            return fail(store, errno == ELOOP ? EINVAL : errno);
    } else if (openFlags & O_EXCL) {
        return fail(store, EEXIST);
    }
    if (int bad = checkFile(store->fd, fileMode))
        return fail(store, bad);
    struct stat st {};
    if (fstat(store->fd, &st) < 0)
        return fail(store, errno);
    if (int bad = checkMetaPage(store->fd, st.st_size))
        return fail(store, bad);
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", store->fd);
    DB *db = dbopen(name, dbFlags & ~O_CREAT, fileMode, DB_BTREE, &info);
    if (!db)
        return fail(store, errno);
    store->pub.db = db;
    store->pub.cursorType = QUOR_BDB_CURSOR_NEXT;
    return &store->pub;
}
