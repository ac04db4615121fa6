/*
 * Opens a store file through the shared cache into a newly allocated handle.
 */
#include <quor/error.h>
#include <quor/share.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "share_internal.h"

using namespace quor::share;

extern "C" int QUORShareDBOpen(PShareDb *ppShareDb, const char *szPath)
{
    if (!ppShareDb || !szPath || !*szPath) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PShareDb db = static_cast<PShareDb>(std::calloc(1, sizeof(ShareDb)));
    if (!db) {
        syslog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", QUOR_FILE, __LINE__, errno);
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    RecordStore *rg[1] = {};
    int r = QUORBDbCacheOpenFile(&cache(), szPath, rg);
    if (r < 0) {
        syslog(LOG_ERR, "%s:%d QUORBDbOpen [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, szPath, SLIBErrorGet());
        std::free(db);
        return -1;
    }
    db->pStore = rg[0];
    // Any handle already in *ppShareDb is closed and replaced only after a successful open; on
    // failure it stays as it was.
    QUORShareDBClose(*ppShareDb);
    *ppShareDb = db;
    // A non-negative cache result is passed back unchanged.
    return r;
}
