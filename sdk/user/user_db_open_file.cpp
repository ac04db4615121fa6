#include <quor/error.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORUserDBOpenFile(PUserDb *ppUserDb, const char *szPrefix)
{
    if (!ppUserDb || !szPrefix || !*szPrefix) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PUserDb db = static_cast<PUserDb>(std::calloc(1, sizeof(UserDb)));
    if (!db) {
        syslog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", QUOR_FILE, __LINE__, errno);
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    RecordStore *rg[kStores] = {};
    int r = QUORBDbCacheOpenFile(&cache(), szPrefix, rg);
    if (r < 0) {
        std::free(db);
        return -1;
    }
    from_array(db, rg);
    QUORUserDBClose(*ppUserDb);
    *ppUserDb = db;
    return r;
}
