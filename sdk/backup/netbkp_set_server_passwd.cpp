/*
 * Changes the rsync account of a backup user while the daemon is stopped. Names are mapped
 * ("admin" to "root"), the auth users line is updated, the conf gets its secrets file line if it
 * is missing, and then the secret is set or deleted. The daemon is started again after a
 * two-second pause whatever the result, and the result of the change is returned.
 */
#include <quor/backup.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/proc.h>

#include <syslog.h>
#include <unistd.h>

#include "backup/netbkp_internal.h"

namespace {

// Used both as the search key and as the line appended when it is absent.
constexpr char kSecretsFileLine[] = "secrets file = /etc/rsyncd.secrets";
constexpr unsigned kRestartDelaySeconds = 2;

bool args_ok(const char *szOld, const char *szNew, const char *szPass, int op)
{
    switch (op) {
    case NETBKP_OP_ADD:
        return szNew && szPass;
    case NETBKP_OP_MODIFY:
        return szOld && szNew && szPass;
    case NETBKP_OP_DELETE:
        return szOld;
    default:
        return false;
    }
}

int change(const char *szOld, const char *szNew, const char *szPass, int op)
{
    if (NetBackupSetAuthUser(szOld, szNew, op) < 0)
        return -1;
    // Only whether the line exists is used; the text read is not.
    char probe[256];
    int r = SLIBFileGetLine(QUOR_RSYNCD_CONF, kSecretsFileLine, probe, sizeof probe, 0);
    if (r < 0) {
        syslog(LOG_ERR, "%s %s(%d): SLIBFileGetLine(szFile=[%s], szKey=[%s]) failed", QUOR_FILE,
               "QUORNetBackupSetServerPasswd", __LINE__, QUOR_RSYNCD_CONF, kSecretsFileLine);
        return -1;
    }
    if (r == 0 && SLIBFileAddLine(QUOR_RSYNCD_CONF, nullptr, kSecretsFileLine, OP_ADD_AFTER) != 1) {
        syslog(LOG_ERR, "%s %s(%d): SLIBFileAddLine(szFile=[%s], szLine=[%s]) failed", QUOR_FILE,
               "QUORNetBackupSetServerPasswd", __LINE__, QUOR_RSYNCD_CONF, kSecretsFileLine);
        return -1;
    }
    // Delete removes the secret line; add and modify write it, replacing szOld's line when one is
    // found.
    if (op == NETBKP_OP_DELETE)
        return NetBackupDelSecret(szOld) < 0 ? -1 : 0;
    return NetBackupSetRsyncdSecrets(szOld, szNew, szPass) < 0 ? -1 : 0;
}

} // namespace

extern "C" int QUORNetBackupSetServerPasswd(const char *szOldName, const char *szNewName, const char *szPass, int op)
{
    if (!args_ok(szOldName, szNewName, szPass, op)) {
        syslog(LOG_ERR, "%s %s(%d) : bad parameters", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    const char *szOld = quor::netbkp::rsync_name(szOldName);
    const char *szNew = quor::netbkp::rsync_name(szNewName);

    // A failed stop is only logged; the change still runs.
    if (SLIBProcExec(QUOR_RSYNCD_SCRIPT, "stop", nullptr, nullptr, nullptr) != 0)
        syslog(LOG_ERR, "%s %s(%d): failed to stop S84rsyncd.sh.", QUOR_FILE, __func__, __LINE__);
    int rc = change(szOld, szNew, szPass, op);
    // The daemon is started again whatever happened: a failed change must not leave network
    // backup down.
    ::sleep(kRestartDelaySeconds);
    if (SLIBProcExec(QUOR_RSYNCD_SCRIPT, "start", nullptr, nullptr, nullptr) != 0)
        syslog(LOG_ERR, "%s:%d(%s): failed to start S84rsyncd.sh.", QUOR_FILE, __LINE__, __func__);
    return rc;
}
