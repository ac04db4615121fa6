/*
 * Keeps the network-backup server password and the smmsp group in step with an account change. It
 * acts only when the old or the new name is a backup account. For a plain password, the stored
 * secret is the network-backup crypt and the base64 of the scrambled form, joined by '|'. For an
 * existing backup account whose password is already an MD5 hash, the stored secret is instead read
 * back from the server store. The group and the password are then added, deleted or modified,
 * depending on which side is a backup account.
 */
#include <quor/backup.h>
#include <quor/encoding.h>
#include <quor/error.h>
#include <quor/user.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <syslog.h>

#include "user_internal.h"

namespace quor::user {

namespace {

bool special(const char *name)
{
    return name && NetBackupIsBackupAccount(name) == 1;
}

// The rsync daemon knows the administrator as "root".
const char *rsync_name(const char *name)
{
    return name && strcasecmp(name, "admin") == 0 ? "root" : name;
}

} // namespace

int NetBackupAuthUserSet(const char *szOldName, const char *szNewName, const char *szPasswd)
{
    if (!szPasswd) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    bool oldSpecial = special(szOldName), newSpecial = special(szNewName);
    if (!oldSpecial && !newSpecial)
        return 0;
    char secret[3074] = "";
    // Only an existing backup account given an MD5 hash reuses its stored secret; every other case
    // crypts the password afresh.
    if (!oldSpecial || !QUORUserIsPasswdMD5Encrypt(szPasswd)) {
        char crypted[769] = "", scrambled[769];
        if (QUORNetBkpCryptPass(szPasswd, crypted, sizeof crypted) < 0 ||
            QUORStrCrypt(szPasswd, scrambled, sizeof scrambled) < 0)
            return -1;
        const char *b64 = SzBase64EncodeOneLine(scrambled, sizeof scrambled);
        if (!b64) {
            syslog(LOG_ERR, "%s:%d SzBase64EncodeOneLine() failed!", QUOR_FILE, __LINE__);
            return -1;
        }
        std::snprintf(secret, sizeof secret, "%s|%s", crypted, b64);
    } else if (QUORNetBackupGetServerPasswd(szOldName, secret, sizeof secret) < 0) {
        syslog(LOG_ERR, "%s:%d QUORNetBackupGetServerPasswd() failed!! szOldName=[%s], quorerr=[0x%04X]", QUOR_FILE,
               __LINE__, szOldName, SLIBErrorGet());
        // A failed read goes on with an empty secret instead of returning.
        secret[0] = '\0';
    }
    int rc = 0;
    if (newSpecial && !oldSpecial) {
        // Group failures are only logged; the password update still runs.
        if (carry::smmsp_group_set(nullptr, szNewName, 1) < 0)
            syslog(LOG_ERR, "%s:%d QUORSmmspGroupSet() add [%s] failed!! quorerr=0x%04X", QUOR_FILE, __LINE__,
                   szNewName, SLIBErrorGet());
        rc = QUORNetBackupSetServerPasswd(nullptr, szNewName, secret, NETBKP_OP_ADD);
    } else if (oldSpecial && !newSpecial) {
        if (carry::smmsp_group_set(szOldName, nullptr, 3) < 0)
            syslog(LOG_ERR, "%s:%d QUORSmmspGroupSet() delete [%s] failed!! quorerr=0x%04X", QUOR_FILE, __LINE__,
                   szOldName, SLIBErrorGet());
        rc = QUORNetBackupSetServerPasswd(szOldName, nullptr, nullptr, NETBKP_OP_DELETE);
    } else {
        // A modify under the same name skips the group change but still rewrites the secret.
        if (std::strcmp(szOldName, szNewName) != 0 && carry::smmsp_group_set(szOldName, szNewName, 2) < 0)
            syslog(LOG_ERR, "%s:%d QUORSmmspGroupSet() modify [%s]->[%s] failed!! quorerr=0x%04X", QUOR_FILE, __LINE__,
                   szOldName, szNewName, SLIBErrorGet());
        // The administrator is passed under its rsync name on both sides.
        rc = QUORNetBackupSetServerPasswd(rsync_name(szOldName), rsync_name(szNewName), secret, NETBKP_OP_MODIFY);
    }
    if (rc < 0) {
        syslog(LOG_ERR, "%s:%d QUORNetBackupSetServerPasswd() failed", QUOR_FILE, __LINE__);
        return -1;
    }
    return 0;
}

} // namespace quor::user
