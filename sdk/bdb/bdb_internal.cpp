/*
 * Helpers shared by the store operations: copying library data into caller buffers, turning errno
 * into toolkit codes, flushing a handle, and reading or writing meta values as 4-byte records
 * through QUORBDbSet and QUORBDbGet.
 */
#include <quor/error.h>
#include <quor/list.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "bdb_internal.h"

namespace quor::bdb {

int copyOut(const void *data, size_t len, char **pp, int *pcb)
{
    // A length over INT_MAX cannot be given back through the int size.
    if (len > static_cast<size_t>(INT_MAX)) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // An empty record still gets a buffer, so the caller always holds one to free. The size
    // variable says the length of the last copy, which the buffer is at least as large as.
    void *buf = *pp;
    int alloc = *pcb;
    // An empty record asks for 1 byte so a buffer is still handed back.
    if (QUORCheckAndRealloc(&buf, &alloc, len ? static_cast<int>(len) : 1) < 0) {
        *pp = static_cast<char *>(buf);
        syslog(LOG_ERR, "%s:%d QUORCheckAndRealloc failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    *pp = static_cast<char *>(buf);
    // memcpy is skipped for length 0, where data may be null.
    if (len)
        std::memcpy(buf, data, len);
    *pcb = static_cast<int>(len);
    return 0;
}

// Only write paths pass withNoSpace; reads map ENOSPC to their fallback.
int codeFor(int err, int fallback, bool withNoSpace)
{
    switch (err) {
    case EIO:
        return QUOR_ERR_IO;
    case EINTR:
        return QUOR_ERR_INTERRUPTED;
    case ENOSPC:
        return withNoSpace ? QUOR_ERR_DISK_FULL : fallback;
    default:
        return fallback;
    }
}

// Callers must pass a handle that is open; s is not checked here.
int sync(RecordStore *s)
{
    DB *db = handle(s);
    if (db->sync(db, 0) != 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d errno=%d/%m, db->sync failed.", QUOR_FILE, __LINE__, err);
        QUOR_ERR(codeFor(err, QUOR_ERR_DB_WRITE_FAILED, true));
        return -1;
    }
    return 0;
}

// The int is stored as its raw sizeof(int) bytes, in the machine's byte order.
int metaSet(RecordStore *s, const char *key, int keyLen, int value)
{
    if (!s) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return QUORBDbSet(s, key, keyLen, &value, sizeof value);
}

int metaGet(RecordStore *s, const char *key, int keyLen, int *value)
{
    if (!s || !value) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char *buf = nullptr;
    int size = 0;
    int rc = QUORBDbGet(s, key, keyLen, &buf, &size);
    // A value of any other length, say 2 bytes, is a bad record rather than a number.
    if (rc == 0 && size != static_cast<int>(sizeof *value)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        rc = -1;
    }
    if (rc == 0)
        std::memcpy(value, buf, sizeof *value);
    // The buffer is freed on every path; it stays null when nothing was read.
    std::free(buf);
    return rc;
}

} // namespace quor::bdb
