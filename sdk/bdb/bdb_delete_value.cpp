/*
 * Removes every record under a key whose value matches exactly, walking with the library cursor;
 * it fails with not found when none matched.
 */
#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <cstring>
#include <syslog.h>

#include "bdb_internal.h"

// Walks the records under the key with the store's cursor and removes those holding the value,
// so that accounts sharing an id keep their own records.
extern "C" int QUORBDbDeleteValue(RecordStore *pStore, const void *pKey, int cbKey, const void *pValue, int cbValue)
{
    using namespace quor::bdb;
    if (!pStore || !pStore->db || !pKey || cbKey <= 0 || !pValue || cbValue <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    DB *db = handle(pStore);
    const auto wantLen = static_cast<size_t>(cbKey);
    DBT key{const_cast<void *>(pKey), wantLen};
    DBT value{};
    int removed = 0;
    // R_CURSOR positions at the key given, and seq overwrites key with the record found, so
    // comparisons below use pKey.
    int rc = db->seq(db, &key, &value, R_CURSOR);
    // The walk stops at the first record with another key, or at the end.
    while (rc == 0 && key.size == wantLen && std::memcmp(key.data, pKey, wantLen) == 0) {
        if (value.size == static_cast<size_t>(cbValue) && std::memcmp(value.data, pValue, value.size) == 0) {
            // Deletes the record under the cursor; the following R_NEXT goes on from there.
            if (db->del(db, &key, R_CURSOR) < 0) {
                int err = errno;
                syslog(LOG_ERR, "%s:%d errno=%d/%m, db->del failed.", QUOR_FILE, __LINE__, err);
                QUOR_ERR(codeFor(err, QUOR_ERR_DB_DELETE_FAILED, true));
                return -1;
            }
            ++removed;
        }
        rc = db->seq(db, &key, &value, R_NEXT);
    }
    if (rc < 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d errno=%d/%m, db->seq failed.", QUOR_FILE, __LINE__, err);
        QUOR_ERR(codeFor(err, QUOR_ERR_DB_READ_FAILED, false));
        return -1;
    }
    // Example: two records under the key, neither holding pValue, leaves removed 0 and reports not
    // found.
    if (!removed) {
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return -1;
    }
    return 0;
}
