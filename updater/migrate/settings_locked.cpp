#include "updater/migrate/update_config_internal.h"

#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>

#include <syslog.h>

namespace quor::migrate {

namespace {

constexpr int kLockTimeout = 5;
constexpr const char *kQuorInfo = "/etc/quorinfo.conf";

} // namespace

// Other programs of the unit rewrite these files under their locks; a rewrite without the lock
// could put back a copy older than their change, or have its own change put back.
int run_locked(int request, const char *szStep, int (*step)(void))
{
    if (ErrSLIBFileLock(request | QUOR_LOCK_EX, kLockTimeout) != 0) {
        syslog(LOG_ERR, "%s:%d cannot take the lock 0x%X, %s not run, quorerr=[0x%04X]", QUOR_FILE, __LINE__,
               static_cast<unsigned>(request), szStep, SLIBErrorGet());
        return -1;
    }
    int rc = step();
    ErrSLIBFileUnlock(request);
    return rc;
}

int remove_settings_key(const char *szKey)
{
    if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, kLockTimeout) != 0) {
        syslog(LOG_ERR, "%s:%d cannot lock %s, %s kept", QUOR_FILE, __LINE__, kQuorInfo, szKey);
        return -1;
    }
    int rc = SLIBFileRemoveKey(kQuorInfo, szKey);
    ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO);
    return rc;
}

} // namespace quor::migrate
