/*
 * Removes an account's line from QUOR_RSYNCD_SECRETS, matched as "name:" at a line start, by
 * setting it to null text. A null name fails without an error code, a rejected one with a bad
 * parameter.
 */
#include <quor/backup.h>
#include <quor/error.h>
#include <quor/file.h>

#include <cerrno>
#include <sys/stat.h>
#include <syslog.h>

#include "backup/netbkp_internal.h"

extern "C" int NetBackupDelSecret(const char *szName)
{
    if (!szName)
        return -1;
    if (!quor::netbkp::account_name_ok(szName)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    struct stat st;
    // A missing secrets file is a failure, not a no-op.
    if (::stat(QUOR_RSYNCD_SECRETS, &st) != 0) {
        syslog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]\n", QUOR_FILE, __func__, __LINE__,
               QUOR_RSYNCD_SECRETS, errno);
        return -1;
    }
    const std::string key = quor::netbkp::secrets_key(szName);
    if (SLIBFileSetLine(QUOR_RSYNCD_SECRETS, key.c_str(), nullptr, OP_MATCH_HEAD) < 0) {
        syslog(LOG_ERR, "%s %s(%d): SLIBFileSetLine(szFile=[%s], szKey=[%s]) failed (Delete Failed)", QUOR_FILE,
               __func__, __LINE__, QUOR_RSYNCD_SECRETS, key.c_str());
        return -1;
    }
    return 0;
}
