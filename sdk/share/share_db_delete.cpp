/*
 * Removes a share by its upper-cased name.
 */
#include <quor/error.h>
#include <quor/share.h>

#include <syslog.h>

#include "share_internal.h"

using namespace quor::share;

extern "C" int QUORShareDBDelete(PShareDb pShareDb, const char *szName)
{
    if (!pShareDb || !pShareDb->pStore || !szName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char up[QUOR_SHARE_NAME_UPPER_SIZE];
    int n = upper(szName, up);
    if (n < 0) {
        syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper [%s] failed.", QUOR_FILE, __LINE__, szName);
        return -1;
    }
    // The key length includes the terminator, matching how QUORShareDBSet stores keys.
    return QUORBDbDelete(pShareDb->pStore, up, n + 1);
}
