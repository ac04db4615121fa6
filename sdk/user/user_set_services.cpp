/*
 * Passes an account change on to other services. The name guest makes SDKISetGuestAfpd get 1 when
 * the password is non-empty and 0 otherwise. NetBackupAuthUserSet gets the old name, new name and
 * password. Failures are only logged.
 */
#include <quor/error.h>
#include <quor/user.h>

#include <cstring>
#include <syslog.h>

#include "user_internal.h"

namespace quor::user {

void UserSetServices(const char *szOldName, const char *szNewName, const char *szPasswd)
{
    if (szNewName && std::strcmp(szNewName, "guest") == 0 && SDKISetGuestAfpd(szPasswd && *szPasswd ? 1 : 0) < 0)
        syslog(LOG_ERR, "%s:%d SDKISetGuestAfpd failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    if (NetBackupAuthUserSet(szOldName, szNewName, szPasswd) < 0)
        syslog(LOG_ERR, "%s:%d NetBackupAuthUserSet [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__,
               szOldName ? szOldName : "", SLIBErrorGet());
}

} // namespace quor::user
