#include "updater/migrate/account_migrate.h"
#include "updater/migrate/update_config_internal.h"

#include <quor/error.h>
#include <quor/group.h>
#include <quor/user.h>

#include <grp.h>
#include <pwd.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>

using namespace quor::migrate;

namespace {

// A group "ftp" that a user made keeps its members under a free name such as "ftp1"; "ftp"
// itself stays, so the system group is not added beside it.
int copy_conflicting_group()
{
    const struct group *gr = getgrnam("ftp");
    if (!gr || static_cast<int>(gr->gr_gid) <= kAccountUserIdFloor)
        return 0;

    char szFree[8] = {};
    int n = 1;
    for (; n <= 63; ++n) {
        std::snprintf(szFree, sizeof szFree, "ftp%d", n);
        const struct group *copy = getgrnam(szFree);
        if (!copy)
            break;
        // An earlier run made the copy already (same gid): a rerun adds nothing.
        if (copy->gr_gid == gr->gr_gid)
            return 0;
    }
    if (n > 63)
        return -1;

    PGroupRecord pGroup = nullptr;
    if (account_ensure_file(QUOR_GROUP_DESC_FILE) < 0 || account_ensure_file(QUOR_USER_CONF_FILE) < 0 ||
        QUORGroupGet("ftp", &pGroup) < 0) {
        std::free(pGroup);
        syslog(LOG_ERR, "%s (%d) Failed to QUORGroupGet() group [ftp].", QUOR_FILE, __LINE__);
        return -1;
    }
    // The record's name lives in its own block; the new one is given from outside it.
    pGroup->szName = szFree;
    QUORGroupSet(nullptr, pGroup);
    std::free(pGroup);
    return 0;
}

bool insert(const char *szFile, const char *szLine)
{
    if (account_insert_line(szFile, szLine) >= 1)
        return true;
    syslog(LOG_ERR, "%s (%d) Failed to SLIBFileAddLine in to %s.", QUOR_FILE, __LINE__, szFile);
    return false;
}

} // namespace

extern "C" int AddFTPUserAndGroup(void)
{
    if (copy_conflicting_group() < 0)
        return -1;
    if (CopyConflictingUser("ftp") < 0 || CopyConflictingUser("anonymous") < 0)
        return -1;

    if (!getgrnam("ftp") && !insert(QUOR_GROUP_FILE, "ftp:x:21:nobody,ftp,nobody"))
        return -1;
    if (!getpwnam("anonymous") &&
        (!insert(QUOR_PASSWD_FILE, "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin") ||
         !insert(QUOR_SHADOW_FILE, "anonymous:*:10933:0:99999:7:::")))
        return -1;
    if (!getpwnam("ftp") && (!insert(QUOR_PASSWD_FILE, "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin") ||
                             !insert(QUOR_SHADOW_FILE, "ftp:*:10933:0:99999:7:::")))
        return -1;
    return 0;
}
