#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "bdb_internal.h"
#include "internal/fd.h"

namespace {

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

RecordStore *fail(int err)
{
    int code = openCode(err);
    if (code == QUOR_ERR_FILE_OPEN_FAILED) {
        errno = err;
        syslog(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", QUOR_FILE, __LINE__, err);
    }
    QUOR_ERR(code);
    return nullptr;
}

} // namespace

extern "C" RecordStore *QUORBDbOpen(const char *szPath, int openFlags, int allowDuplicates, int mode)
{
    if (!szPath || !*szPath) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    auto *store = static_cast<RecordStore *>(std::calloc(1, sizeof(RecordStore)));
    if (!store) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // Stores live in "/tmp", where anyone may plant a link: the file is opened here without
    // following links, and the library is handed this very file through its descriptor's name.
    int fileMode = mode & 07777;
    quor::Fd fd(open(szPath, (openFlags & (O_CREAT | O_EXCL)) | O_RDWR | O_NOFOLLOW | O_CLOEXEC, fileMode));
    struct stat st {};
    if (fd.fd < 0 || fstat(fd.fd, &st) < 0) {
        int err = errno;
        std::free(store);
        return fail(err == ELOOP ? EINVAL : err);
    }
    // A file someone else made under a root process's store name is not trusted either: it is
    // refused like a damaged one, and the databases then build a store of their own over it.
    if (!S_ISREG(st.st_mode) || (geteuid() == 0 && st.st_uid != 0)) {
        std::free(store);
        return fail(EINVAL);
    }
    // Stores hold account data: a root process gives them the owning database's mode whatever
    // the creation mask or an earlier mode said.
    if (geteuid() == 0 && (st.st_mode & 07777) != static_cast<mode_t>(fileMode) && fchmod(fd.fd, static_cast<mode_t>(fileMode)) < 0)
        syslog(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", QUOR_FILE, __LINE__, errno);

    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd.fd);
    const char *dbPath = access(name, F_OK) == 0 ? name : szPath;
    BTREEINFO info {};
    info.psize = quor::bdb::kPageSize;
    if (allowDuplicates == 1)
        info.flags = R_DUP;
    // When the descriptor made the file, the library sees an empty file and writes its first
    // pages into it.
    DB *db = dbopen(dbPath, openFlags & ~(O_EXCL | O_NOFOLLOW), fileMode, DB_BTREE, &info);
    if (!db) {
        int err = errno;
        std::free(store);
        return fail(err);
    }
    store->db = db;
    store->cursorType = QUOR_BDB_CURSOR_NEXT;
    return store;
}
