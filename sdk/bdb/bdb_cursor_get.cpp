/*
 * Reads the record at the store's cursor into caller buffers, moving as cursorType says. With
 * skipMeta set to 1, records whose key starts with '#' are passed over, and cursorType is switched
 * so the walk keeps its direction; the changed type stays in the store for later calls. Buffers
 * are reused and grown by copyOut across calls.
 */
#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"

namespace {

// Any type other than the four named ones reads the next record.
unsigned flagFor(int type)
{
    switch (type) {
    case QUOR_BDB_CURSOR_SET:
        return R_CURSOR;
    case QUOR_BDB_CURSOR_FIRST:
        return R_FIRST;
    case QUOR_BDB_CURSOR_LAST:
        return R_LAST;
    case QUOR_BDB_CURSOR_PREV:
        return R_PREV;
    default:
        return R_NEXT;
    }
}

} // namespace

extern "C" int QUORBDbCursorGet(RecordStore *pStore, int skipMeta, char **ppKey, int *pcbKey, char **ppValue,
                                int *pcbValue)
{
    using namespace quor::bdb;
    if (!pStore || !pStore->db || !ppKey || !pcbKey || !ppValue || !pcbValue) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    DB *db = handle(pStore);
    for (;;) {
        DBT key{}, value{};
        // A read at a key starts from the caller's current key buffer, so *ppKey must hold the key
        // to look up.
        if (pStore->cursorType == QUOR_BDB_CURSOR_SET) {
            if (!*ppKey || *pcbKey <= 0) {
                QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
                return -1;
            }
            key.data = *ppKey;
            key.size = static_cast<size_t>(*pcbKey);
        }
        // A negative result is a library failure, a positive one means the walk has run off the
        // end.
        int rc = db->seq(db, &key, &value, flagFor(pStore->cursorType));
        if (rc < 0) {
            int err = errno;
            syslog(LOG_ERR, "%s:%d errno=%d/%m, db->seq failed.", QUOR_FILE, __LINE__, err);
            QUOR_ERR(codeFor(err, QUOR_ERR_DB_READ_FAILED, false));
            return -1;
        }
        if (rc > 0) {
            QUOR_ERR(QUOR_ERR_END_OF_RECORDS);
            return -1;
        }
        // The key buffer is overwritten with the key found, so after a SET read it holds the
        // actual key rather than the one asked for.
        if (copyOut(key.data, key.size, ppKey, pcbKey) < 0 || copyOut(value.data, value.size, ppValue, pcbValue) < 0)
            return -1;
        // Example: FIRST lands on "#x", the type becomes NEXT, and the loop reads the following
        // record.
        if (skipMeta != 1 || key.size == 0 || static_cast<const char *>(key.data)[0] != '#')
            return 0;
        // Passing over a reserved record continues in the walk's direction. A read at a key
        // goes on forward: reading the same position again would find the same record.
        if (pStore->cursorType == QUOR_BDB_CURSOR_LAST)
            pStore->cursorType = QUOR_BDB_CURSOR_PREV;
        else if (pStore->cursorType == QUOR_BDB_CURSOR_FIRST || pStore->cursorType == QUOR_BDB_CURSOR_SET)
            pStore->cursorType = QUOR_BDB_CURSOR_NEXT;
    }
}
