/*
 * Stores a share under its upper-cased name. When szOldName is given, that entry is replaced;
 * otherwise an existing name is refused.
 */
#include <quor/error.h>
#include <quor/share.h>

#include <cstdlib>
#include <syslog.h>

#include "share_internal.h"

using namespace quor::share;

extern "C" int QUORShareDBSet(PShareDb pShareDb, const char *szOldName, const ShareRecord *pShare)
{
    if (!pShareDb || !pShareDb->pStore || !pShare || !pShare->szName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char up[QUOR_SHARE_NAME_UPPER_SIZE];
    int n = upper(pShare->szName, up);
    if (n < 0) {
        syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper [%s] failed.", QUOR_FILE, __LINE__, pShare->szName);
        return -1;
    }
    // QUORShareAlloc validates and copies the record before the store is touched.
    PShareRecord copy = QUORShareAlloc(pShare);
    if (!copy)
        return -1;
    // With an old name the exists check is skipped and that entry is deleted first, so both a
    // rename and an in-place replace go through.
    if (szOldName) {
        QUORShareDBDelete(pShareDb, szOldName);
    } else if (QUORShareDBCheckExists(pShareDb, up, n + 1, nullptr, 0)) {
        std::free(copy);
        QUOR_ERR(QUOR_ERR_SHARE_EXISTS);
        return -1;
    }
    void *packed = nullptr;
    int cbPacked = 0;
    int len = QUORShareDBPack(copy, &packed, &cbPacked);
    std::free(copy);
    int r = len < 0 ? -1 : QUORBDbSet(pShareDb->pStore, up, n + 1, packed, len);
    std::free(packed);
    return r < 0 ? -1 : 0;
}
