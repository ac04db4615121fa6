#include <quor/error.h>
#include <quor/group.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupDBOpenFile(PGroupDb *ppGroupDb, const char *szPrefix)
{
    if (!ppGroupDb || !szPrefix || !*szPrefix) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PGroupDb db = static_cast<PGroupDb>(std::calloc(1, sizeof(GroupDb)));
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
    QUORGroupDBClose(*ppGroupDb);
    *ppGroupDb = db;
    return r;
}
