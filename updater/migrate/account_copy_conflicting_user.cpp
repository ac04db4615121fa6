#include "updater/migrate/account_migrate.h"
#include "internal/owned.h"

#include <quor/error.h>
#include <quor/user.h>

#include <pwd.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {
using UserPtr = quor::HeapPtr<UserRecord>;

// A copy has the group 100 and the description of the account it was made from, and its
// password hash once the copy is complete: 1 for a whole copy, 2 for one whose password was
// never set (a run cut short between the two writes), 0 for an account of the user's own.
int CopyState(const char *szCandidate, const UserRecord *pOld)
{
    PUserRecord p = nullptr;
    int r = QUORUserGet(szCandidate, &p);
    UserPtr candidate(p);
    if (r < 0 || !candidate)
        return 0;
    auto same = [](const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; };
    if (candidate->gid != 100 || !same(candidate->szDescription, pOld->szDescription))
        return 0;
    if (pOld->szPasswd && pOld->szPasswd[0] && same(candidate->szPasswd, pOld->szPasswd))
        return 1;
    const char *hash = candidate->szPasswd ? candidate->szPasswd : "";
    for (const char *locked : {"", "*", "!", "!!", "x"})
        if (std::strcmp(hash, locked) == 0)
            return 2;
    return 0;
}
// Whether some name in the copy range is free or may be an earlier run's copy (group 100 and the
// same description); told from the plain files alone, so that a unit with none fails before
// anything is written.
bool HasRoomForCopy(const char *szName, const struct passwd *pw)
{
    const std::string description = pw->pw_gecos ? pw->pw_gecos : "";
    char szCandidate[64] = {};
    for (int n = 1; n <= 127; ++n) {
        std::snprintf(szCandidate, sizeof szCandidate, "%s%d", szName, n);
        const struct passwd *candidate = getpwnam(szCandidate);
        if (!candidate || (candidate->pw_gid == 100 && description == (candidate->pw_gecos ? candidate->pw_gecos : "")))
            return true;
    }
    return false;
}
} // namespace

// The user keeps the account; the copy under the new name lets them log in once the system
// account has taken the old name back.
using namespace quor::migrate;

extern "C" int CopyConflictingUser(const char *szName)
{
    const struct passwd *pw = getpwnam(szName);
    if (!pw || static_cast<int>(pw->pw_uid) <= kAccountUserIdFloor)
        return 0;
    if (!HasRoomForCopy(szName, pw))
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

    // The first free name, unless an earlier run (complete or cut short) already made the copy:
    // then a rerun adds nothing.
    char szFree[64] = {};
    int n = 1;
    for (; n <= 127; ++n) {
        std::snprintf(szFree, sizeof szFree, "%s%d", szName, n);
        if (!getpwnam(szFree))
            break;
        int state = CopyState(szFree, old.get());
        if (state == 1)
            return 0;
        if (state == 2)
            break;
    }
    if (n > 127)
        return -1;
    bool made = getpwnam(szFree) != nullptr;
    char szLm[33] = {}, szNt[33] = {};
    if (QUORUserGetSmbPasswd(szName, szLm, sizeof szLm, szNt, sizeof szNt) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to QUORUserGetSmbPasswd() user [%s].", QUOR_FILE, __LINE__, szName);
        return -1;
    }

    UserPtr copy;
    if (made) {
        PUserRecord p = nullptr;
        int r = QUORUserGet(szFree, &p);
        copy.reset(p);
        if (r < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to QUORUserGet() user [%s].", QUOR_FILE, __LINE__, szFree);
            return -1;
        }
    } else {
        PUserRecord p = nullptr;
        int r = QUORUserAlloc(&p, szFree, nullptr, -1, 100, old->szDescription, nullptr, nullptr, old->expireDay, 0,
                              nullptr, 0);
        copy.reset(p);
        if (r < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to QUORUserAlloc() user [%s].", QUOR_FILE, __LINE__, szFree);
            return -1;
        }
        // A failure here shows in the password step below, which then finds no such account.
        QUORUserSet(nullptr, copy.get());
    }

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
