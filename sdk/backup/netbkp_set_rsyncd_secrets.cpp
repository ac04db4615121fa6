#include <quor/backup.h>
#include <quor/error.h>
#include <quor/file.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "backup/netbkp_internal.h"
#include "internal/file_rewrite.h"

namespace {

constexpr mode_t kSecretsMode = 0640;

// The file does not exist yet: it is born with its final mode, never readable by others.
int create_secrets(const std::string &line)
{
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.create(QUOR_RSYNCD_SECRETS, kSecretsMode, false, false) < 0) {
        syslog(LOG_ERR, "%s %s(%d): QUORFOpen(%s, \"w\") failed! error_code[%d]=[%m]", QUOR_FILE,
               "NetBackupSetRsyncdSecrets", __LINE__, QUOR_RSYNCD_SECRETS, errno);
        return -1;
    }
    if (rw.write(line) < 0 || rw.write("\n") < 0 || rw.commit() < 0) {
        syslog(LOG_ERR, "%s: %s(%d) - writing %s failed! error_code[%d]=[%m]", QUOR_FILE, "NetBackupSetRsyncdSecrets",
               __LINE__, QUOR_RSYNCD_SECRETS, errno);
        return -1;
    }
    return 0;
}

} // namespace

extern "C" int NetBackupSetRsyncdSecrets(const char *szOldName, const char *szNewName, const char *szText)
{
    if (!szNewName || !szText) {
        syslog(LOG_ERR, "%s %s(%d) : bad argument", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    // A line end in the secret would add a line of its own; a comma or line end in a name
    // would forge an account.
    if (!quor::netbkp::account_name_ok(szNewName) || (szOldName && !quor::netbkp::account_name_ok(szOldName)) ||
        std::strpbrk(szText, "\r\n") ||
        std::strlen(szNewName) + 1 + std::strlen(szText) > quor::netbkp::kSecretsLineMax) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        syslog(LOG_ERR, "%s %s(%d) : bad argument", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    const std::string line = std::string(szNewName) + ":" + szText;

    struct stat st;
    int rc = 0;
    if (::stat(QUOR_RSYNCD_SECRETS, &st) != 0) {
        if (errno != ENOENT) {
            syslog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]", QUOR_FILE, __func__, __LINE__,
                   QUOR_RSYNCD_SECRETS, errno);
            QUOR_ERR(QUOR_ERR_STAT_FAILED);
            rc = -1;
        } else {
            rc = create_secrets(line);
        }
        quor::netbkp::secrets_protect(__func__);
        return rc;
    }

    // A file left readable by others is closed before a new secret goes into it.
    quor::netbkp::secrets_protect(__func__);
    int replaced = 0;
    if (szOldName && *szOldName) {
        const std::string oldKey = quor::netbkp::secrets_key(szOldName);
        replaced = SLIBFileSetLine(QUOR_RSYNCD_SECRETS, oldKey.c_str(), line.c_str(), OP_MATCH_HEAD);
        if (replaced < 0) {
            syslog(LOG_ERR, "%s %s(%d):can not set %s's password", QUOR_FILE, __func__, __LINE__, szOldName);
            rc = -1;
        }
    }
    // An account that already has a line keeps one line: a second one would never be read.
    if (rc == 0 && replaced == 0) {
        const std::string newKey = quor::netbkp::secrets_key(szNewName);
        replaced = SLIBFileSetLine(QUOR_RSYNCD_SECRETS, newKey.c_str(), line.c_str(), OP_MATCH_HEAD);
        if (replaced < 0) {
            syslog(LOG_ERR, "%s %s(%d):can not set %s's password", QUOR_FILE, __func__, __LINE__, szNewName);
            rc = -1;
        }
    }
    if (rc == 0 && replaced == 0 && SLIBFileAddLine(QUOR_RSYNCD_SECRETS, nullptr, line.c_str(), OP_ADD_AFTER) != 1) {
        syslog(LOG_ERR, "%s %s(%d):can not add %s's password", QUOR_FILE, __func__, __LINE__, szNewName);
        rc = -1;
    }
    quor::netbkp::secrets_protect(__func__);
    return rc;
}
