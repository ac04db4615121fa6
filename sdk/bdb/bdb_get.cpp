/*
 * Reads the value stored under a key into the caller's buffer.
 */
#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"

extern "C" int QUORBDbGet(RecordStore *pStore, const void *pKey, int cbKey, char **ppValue, int *pcbValue)
{
    using namespace quor::bdb;
    if (!pStore || !pStore->db || !pKey || cbKey <= 0 || !ppValue || !pcbValue) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    DB *db = handle(pStore);
    DBT key{const_cast<void *>(pKey), static_cast<size_t>(cbKey)};
    DBT value{};
    // With duplicates allowed, get returns one record for the key; QUORBDbDeleteValue walks all of
    // them.
    int rc = db->get(db, &key, &value, 0);
    if (rc < 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d errno=%d/%m, db->get failed.", QUOR_FILE, __LINE__, err);
        QUOR_ERR(codeFor(err, QUOR_ERR_DB_READ_FAILED, false));
        return -1;
    }
    // An absent key sets not found rather than a read error.
    if (rc > 0) {
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return -1;
    }
    // On success *pcbValue is the value's length and *ppValue the grown buffer.
    return copyOut(value.data, value.size, ppValue, pcbValue);
}
