#include <quor/error.h>
#include <quor/proc.h>
#include <quor/user.h>

#include <cerrno>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "user_internal.h"

namespace quor::user {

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
            if (SLIBProcExec("/bin/mv", from.get(), to.get(), nullptr, nullptr) != 0) {
                syslog(LOG_ERR, "%s:%d cmd failed:/bin/mv %s %s.", QUOR_FILE, __LINE__, from.get(), to.get());
                rc = -1;
            }
        } else if (!old) {
            Chars dir = format("%s/%s", szRoot, u->szName);
            if (!dir)
                return -1;
            if (mkdir(dir.get(), 0755) != 0 && errno != EEXIST) {
                syslog(LOG_ERR, "%s:%d mkdir user home folder failed. errno:%d, message:%m", QUOR_FILE, __LINE__,
                       errno);
                return -1;
            }
            if (chown(dir.get(), static_cast<uid_t>(u->uid), static_cast<gid_t>(u->gid)) != 0) {
                syslog(LOG_ERR, "%s:%d chown user home folder failed.", QUOR_FILE, __LINE__);
                rc = -1;
            }
        }
    }
    return rc;
}

} // namespace quor::user
