/*
 * Closes the library handle, then the descriptor kept beside it, and frees the allocation.
 */
#include <quor/bdb.h>
#include <quor/error.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>
#include <unistd.h>

#include "bdb_internal.h"

extern "C" int QUORBDbClose(RecordStore *pStore)
{
    if (!pStore) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    DB *db = quor::bdb::handle(pStore);
    // A failed close is logged and its code set, but the handle is still released and 0 returned.
    if (db && db->close(db) != 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d errno=%d/%m, db->close failed.", QUOR_FILE, __LINE__, err);
        switch (err) {
        case EIO:
            QUOR_ERR(QUOR_ERR_IO);
            break;
        case EINTR:
            QUOR_ERR(QUOR_ERR_INTERRUPTED);
            break;
        case ENOSPC:
            QUOR_ERR(QUOR_ERR_DISK_FULL);
            break;
        case EROFS:
            QUOR_ERR(QUOR_ERR_READ_ONLY_FS);
            break;
        default:
            break;
        }
    }
    // pub is the first member of Store, so the public pointer is the address that was allocated.
    auto *store = reinterpret_cast<quor::bdb::Store *>(pStore);
    // The descriptor is closed only after db->close, which may still open the file through its
    // name.
    if (store->fd >= 0)
        close(store->fd);
    std::free(store);
    return 0;
}
