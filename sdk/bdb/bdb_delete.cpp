/*
 * Removes the records under a key, mapping failures to toolkit codes.
 */
#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"

extern "C" int QUORBDbDelete(RecordStore *pStore, const void *pKey, int cbKey)
{
    using namespace quor::bdb;
    if (!pStore || !pStore->db || !pKey || cbKey <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    DB *db = handle(pStore);
    DBT key{const_cast<void *>(pKey), static_cast<size_t>(cbKey)};
    int rc = db->del(db, &key, 0);
    if (rc < 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d errno=%d/%m, db->del failed.", QUOR_FILE, __LINE__, err);
        // Out of space during a delete is reported as disk full.
        QUOR_ERR(codeFor(err, QUOR_ERR_DB_DELETE_FAILED, true));
        return -1;
    }
    // The key had no record: not found, not a library failure.
    if (rc > 0) {
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return -1;
    }
    return 0;
}
