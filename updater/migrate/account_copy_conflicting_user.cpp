#include "updater/migrate/account_migrate.h"

#include <quor/error.h>
#include <quor/user.h>

#include <pwd.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using UserPtr = std::unique_ptr<UserRecord, FreeDeleter>;
} // namespace

// The user keeps the account; the copy under the new name lets them log in once the system
// account has taken the old name back.
using namespace quor::migrate;

extern "C" int CopyConflictingUser(const char *szName)
{
    const struct passwd *pw = getpwnam(szName);
    if (!pw || static_cast<int>(pw->pw_uid) <= kAccountUserIdFloor)
        return 0;

    char szFree[64] = {};
    int n = 1;
    for (; n <= 127; ++n) {
        std::snprintf(szFree, sizeof szFree, "%s%d", szName, n);
        if (!getpwnam(szFree))
            break;
    }
    if (n > 127)
        return -1;

    if (account_ensure_file(QUOR_USER_CONF_FILE) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to QUORUserGet() user [%s].", QUOR_FILE, __LINE__, szName);
        return -1;
    }
    UserPtr old;
    {
        PUserRecord p = nullptr;
        int r = QUORUserGet(szName, &p);
        old.reset(p);
        if (r < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to QUORUserGet() user [%s].", QUOR_FILE, __LINE__, szName);
            return -1;
        }
    }
    char szLm[33] = {}, szNt[33] = {};
    if (QUORUserGetSmbPasswd(szName, szLm, sizeof szLm, szNt, sizeof szNt) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to QUORUserGetSmbPasswd() user [%s].", QUOR_FILE, __LINE__, szName);
        return -1;
    }

    UserPtr copy;
    {
        PUserRecord p = nullptr;
        int r = QUORUserAlloc(&p, szFree, nullptr, -1, 100, old->szDescription, nullptr, nullptr, old->expireDay, 0,
                              nullptr, 0);
        copy.reset(p);
        if (r < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to QUORUserAlloc() user [%s].", QUOR_FILE, __LINE__, szFree);
            return -1;
        }
    }
    // A failure here shows in the password step below, which then finds no such account.
    QUORUserSet(nullptr, copy.get());

    PUserRecord rgUsers[1] = {copy.get()};
    const char *rgHash[1] = {old->szPasswd};
    const char *rgLm[1] = {szLm};
    const char *rgNt[1] = {szNt};
    if (QUORUserSetPasswd(rgUsers, rgHash, rgLm, rgNt, 1) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to QUORUserSetPasswd() user [%s].", QUOR_FILE, __LINE__, szFree);
        return -1;
    }
    return 0;
}
