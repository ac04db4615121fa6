#include <quor/error.h>
#include <quor/proc.h>
#include <quor/user.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "internal/owned.h"
#include "user_internal.h"

namespace quor::user {

namespace {

// The home of a new user, made in the homes folder and given to the user. Whatever already
// has the name is looked at without following it: a link planted there would otherwise hand
// its target to the new account. A directory is taken over only when it belongs to root or
// already to the user.
int make_home(const char *szRoot, PUserRecord u)
{
    const char *name = u->szName;
    if (!*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        syslog(LOG_ERR, "%s:%d user home folder name [%s] refused.", QUOR_FILE, __LINE__, name);
        return -1;
    }
    quor::UniqueFd root(open(szRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0 || (mkdirat(root.get(), name, 0755) != 0 && errno != EEXIST)) {
        syslog(LOG_ERR, "%s:%d mkdir user home folder failed. errno:%d, message:%m", QUOR_FILE, __LINE__, errno);
        return -1;
    }
    quor::UniqueFd home(openat(root.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (home.get() < 0 || fstat(home.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_uid != 0 && st.st_uid != static_cast<uid_t>(u->uid))) {
        syslog(LOG_ERR, "%s:%d user home folder [%s/%s] is not a directory of its own, left as it is.", QUOR_FILE,
               __LINE__, szRoot, name);
        return -1;
    }
    if (fchown(home.get(), static_cast<uid_t>(u->uid), static_cast<gid_t>(u->gid)) != 0) {
        syslog(LOG_ERR, "%s:%d chown user home folder failed.", QUOR_FILE, __LINE__);
        return -1;
    }
    return 0;
}

} // namespace

int UserSetHomeFolder(const char *szRoot, const int *rgDone, const char *const *rgszOld, PUserRecord *rgpUsers,
                      int count)
{
    int rc = 0;
    for (int i = 0; i < count; ++i) {
        if (!rgDone[i])
            continue;
        PUserRecord u = rgpUsers[i];
        const char *old = rgszOld ? rgszOld[i] : nullptr;
        if (is_rename(old, u)) {
            Chars from = format("%s/%s", szRoot, old), to = format("%s/%s", szRoot, u->szName);
            if (!from || !to)
                return -1;
            // mv moves into whatever already has the new name, a planted link's target too.
            struct stat st {};
            if (lstat(to.get(), &st) == 0) {
                syslog(LOG_ERR, "%s:%d user home folder [%s] already exists, [%s] not moved.", QUOR_FILE, __LINE__,
                       to.get(), from.get());
                rc = -1;
            } else if (SLIBProcExec("/bin/mv", from.get(), to.get(), nullptr, nullptr) != 0) {
                syslog(LOG_ERR, "%s:%d cmd failed:/bin/mv %s %s.", QUOR_FILE, __LINE__, from.get(), to.get());
                rc = -1;
            }
        } else if (!old && make_home(szRoot, u) < 0) {
            rc = -1;
        }
    }
    return rc;
}

} // namespace quor::user
