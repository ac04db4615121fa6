/*
 * Writes a record under a key, keeping '#' keys down to a single record.
 */
#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"

extern "C" int QUORBDbSet(RecordStore *pStore, const void *pKey, int cbKey, const void *pValue, int cbValue)
{
    using namespace quor::bdb;
    if (!pStore || !pStore->db || !pKey || cbKey <= 0 || !pValue || cbValue <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    DB *db = handle(pStore);
    DBT key{const_cast<void *>(pKey), static_cast<size_t>(cbKey)};
    // Reserved records stay single even where a key may carry several records.
    if (static_cast<const char *>(pKey)[0] == '#' && db->del(db, &key, 0) < 0) {
        syslog(LOG_ERR, "%s:%d errno=%d/%m, db->del failed.", QUOR_FILE, __LINE__, errno);
        return -1;
    }
    DBT value{const_cast<void *>(pValue), static_cast<size_t>(cbValue)};
    // With duplicates allowed, put adds another record under the key instead of replacing one.
    int rc = db->put(db, &key, &value, 0);
    if (rc < 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d errno=%d/%m, db->put failed.", QUOR_FILE, __LINE__, err);
        QUOR_ERR(codeFor(err, QUOR_ERR_DB_WRITE_FAILED, true));
        return -1;
    }
    // A positive result from put also gives -1.
    return rc == 0 ? 0 : -1;
}
