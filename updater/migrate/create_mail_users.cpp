/*
 * Adds the mail service's groups, then its user accounts, to the group, passwd and shadow files
 * from fixed lines, skipping any name that getgrnam or getpwnam already resolves. The first failed
 * insert returns -1, and entries added before it stay.
 */
#include "updater/migrate/account_migrate.h"
#include "updater/migrate/update_config_internal.h"

#include <quor/error.h>
#include <quor/group.h>
#include <quor/user.h>

#include <grp.h>
#include <pwd.h>
#include <syslog.h>

using namespace quor::migrate;

namespace {

// Wraps account_insert_line: a result of 1 or more counts as success, and anything lower is logged
// with the target file's name and returns false, which CreateMailUsers turns into -1.
bool insert(const char *szFile, const char *szLine)
{
    if (account_insert_line(szFile, szLine) >= 1)
        return true;
    syslog(LOG_ERR, "%s:%d Failed to SLIBFileAddLine in to %s.", QUOR_FILE, __LINE__, szFile);
    return false;
}

} // namespace

// The mail service's system accounts; each is added only where it is missing, so a second run
// changes nothing.
extern "C" int CreateMailUsers(void)
{
    static const struct {
        const char *szName, *szLine;
    } groups[] = {
        {"postfix", "postfix:x:125:postfix"},
        {"maildrop", "maildrop:x:126:"},
        {"dovecot", "dovecot:x:143:dovecot"},
    };
    static const struct {
        const char *szName, *szPasswd, *szShadow;
    } users[] = {
        {"postfix", "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin", "postfix:*:10933:0:99999:7:::"},
        {"dovecot", "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin", "dovecot:*:10933:0:99999:7:::"},
    };
    for (const auto &g : groups)
        if (!getgrnam(g.szName) && !insert(QUOR_GROUP_FILE, g.szLine))
            return -1;
    // Passwd comes before shadow. A failed passwd insert skips the shadow line, while a failed
    // shadow insert leaves the passwd line already written.
    for (const auto &u : users)
        if (!getpwnam(u.szName) && (!insert(QUOR_PASSWD_FILE, u.szPasswd) || !insert(QUOR_SHADOW_FILE, u.szShadow)))
            return -1;
    return 0;
}
