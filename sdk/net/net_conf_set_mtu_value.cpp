/*
 * Stores an interface's MTU under the key "<if>_mtu" in /etc/quorinfo.conf while holding an
 * exclusive lock. The lock is released even when the write fails, and any failure returns -1.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>
#include <quor/net.h>

#include <cstdio>
#include <syslog.h>

extern "C" int SLIBNetConfSetMTUValue(const char *szValue, const char *szIf)
{
    if (!szValue || !szIf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char szKey[32];
    // At most 11 characters of the name are used: "eth0" gives "eth0_mtu".
    std::snprintf(szKey, sizeof(szKey), "%.11s_mtu", szIf);

    if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, 5) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to lock quorinfo(%X)", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    int rc = 0;
    // Only a return of 1 counts as success.
    if (SLIBFileSetKeyValue("/etc/quorinfo.conf", szKey, szValue, "%s=\"%s\"\n") != 1) {
        syslog(LOG_ERR, "%s (%d) Failed to set MTU value(%X)", QUOR_FILE, __LINE__, SLIBErrorGet());
        rc = -1;
    }
    // An unlock failure also fails the call, even after a successful write.
    if (ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to unlock quorinfo(%X)", QUOR_FILE, __LINE__, SLIBErrorGet());
        rc = -1;
    }
    return rc;
}
