#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"

extern "C" int QUORBDbDeprecatedSet(RecordStore *pStore, int flag)
{
    using namespace quor::bdb;
    if (metaSet(pStore, QUOR_BDB_KEY_DEPRECATED, QUOR_BDB_KEY_DEPRECATED_LEN, flag) < 0)
        return -1;
    // Other processes read the flag from the file while this handle is still open: it must
    // reach the file now, not at close.
    DB *db = handle(pStore);
    if (db->sync(db, 0) != 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d errno=%d/%m, db->sync failed.", QUOR_FILE, __LINE__, err);
        QUOR_ERR(codeFor(err, QUOR_ERR_DB_WRITE_FAILED, true));
        return -1;
    }
    return 0;
}
