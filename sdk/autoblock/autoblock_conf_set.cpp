/*
 * Writes a changed automatic-block policy: the current values are read first, only differing keys
 * go into a hash, and that hash is written to /etc/quorinfo.conf under an exclusive lock before
 * AutoBlockServicesHup is called.
 */
#include <quor/autoblock.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>
#include <quor/lock.h>

#include <cstdio>
#include <syslog.h>

namespace {

constexpr char kQuorInfo[] = "/etc/quorinfo.conf";

// Equal values add nothing and succeed, so a policy identical to the current one leaves the hash
// empty.
int SetNumber(PSLIBSZHASH *h, const char *key, int now, int want)
{
    if (now == want)
        return 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", want);
    return SLIBSzHashSetValue(h, key, buf) < 0 ? -1 : 0;
}

} // namespace

extern "C" int QUORAutoBlockConfSet(const AutoBlockConf *pConf)
{
    if (!pConf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    AutoBlockConf now;
    if (QUORAutoBlockConfGet(&now) != 0) {
        syslog(LOG_ERR, "%s:%d Fail to get original auto block configuration from /etc/quorinfo.conf, quorerr=[0x%04X]",
               QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    PSLIBSZHASH changed = PshSLIBSzHashAlloc(512);
    if (!changed) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    int rc = -1;
    if (SetNumber(&changed, "autoblock_attempts", now.attempts, pConf->attempts) != 0 ||
        SetNumber(&changed, "autoblock_attempt_min", now.attemptMin, pConf->attemptMin) != 0 ||
        SetNumber(&changed, "autoblock_expriedday", now.expireDay, pConf->expireDay) != 0 ||
        (!now.notify != !pConf->notify &&
         SLIBSzHashSetValue(&changed, "autoblock_notify", pConf->notify ? "yes" : "no") < 0)) {
        // Every failure to fill the hash is reported as out of memory.
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    } else if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, 5) != 0) {
        syslog(LOG_ERR, "%s:%d ErrSLIBFileLock() failed!! file=[%s], quorerr=[0x%04X]", QUOR_FILE, __LINE__, kQuorInfo,
               SLIBErrorGet());
    } else {
        // Each changed key is written as key="value" on its own line.
        if (SLIBFileSetKeys(kQuorInfo, changed, nullptr, "%s=\"%s\"\n") < 0) {
            syslog(LOG_ERR, "%s:%d SLIBFileSetKeys() failed!! szFile=[%s], quorerr=[0x%04X]", QUOR_FILE, __LINE__,
                   kQuorInfo, SLIBErrorGet());
        } else {
            // Reached only after the write succeeded, while the lock is still held.
            AutoBlockServicesHup();
            rc = 0;
        }
        ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO);
    }
    SLIBSzHashFree(changed);
    return rc;
}
