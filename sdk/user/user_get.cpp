/*
 * Looks up a user by name. The name is upper-cased to match the keys the stores are written with,
 * then read within a lookup session that is ended with the result, including on failure.
 */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/user.h>

#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORUserGet(const char *szName, PUserRecord *ppUser)
{
    if (!szName || !ppUser) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char up[QUOR_USER_NAME_UPPER_SIZE];
    if (upper(szName, up) < 0) {
        syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper failed, str=%s", QUOR_FILE, __LINE__, szName);
        return -1;
    }
    Session s;
    if (s.beginLookup() < 0)
        return s.end(-1);
    return s.end(QUORUserDBGet(s.db, up, ppUser));
}
