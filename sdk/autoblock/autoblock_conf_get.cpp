/*
 * Reads the automatic-block policy from /etc/quorinfo.conf under a shared lock: the four key names
 * go into a list, the file's values come back in a hash, and the numbers and notify flag fill
 * *pConf.
 */
#include <quor/autoblock.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>
#include <quor/list.h>
#include <quor/lock.h>

#include <cstdlib>
#include <cstring>
#include <syslog.h>

namespace {

constexpr char kQuorInfo[] = "/etc/quorinfo.conf";
constexpr const char *kKeys[] = {"autoblock_attempts", "autoblock_attempt_min", "autoblock_expriedday",
                                 "autoblock_notify"};

// A missing key reads as 0, as does text atoi cannot parse.
int Number(const SLIBSZHASH *h, const char *key)
{
    const char *v = SzSLIBSzHashGetValue(h, key);
    return v ? std::atoi(v) : 0;
}

} // namespace

extern "C" int QUORAutoBlockConfGet(AutoBlockConf *pConf)
{
    if (!pConf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PSLIBSZLIST keys = PslSLIBSzListAlloc(512);
    PSLIBSZHASH values = PshSLIBSzHashAlloc(512);
    // Stays -1 unless every step passes; on failure *pConf is left as it was.
    int rc = -1;
    if (!keys || !values) {
        syslog(LOG_ERR, "%s:%d Out of memory!!", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    } else if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_SH, 5) != 0) {
        syslog(LOG_ERR, "%s:%d ErrSLIBFileLock() failed!! file=[%s], quorerr=[0x%04X]", QUOR_FILE, __LINE__, kQuorInfo,
               SLIBErrorGet());
    } else {
        bool pushed = true;
        for (const char *k : kKeys)
            pushed = pushed && SLIBSzListPush(&keys, k) >= 0;
        if (!pushed) {
            syslog(LOG_ERR, "%s:%d Out of memory!!", QUOR_FILE, __LINE__);
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        } else if (SLIBFileGetKeys(kQuorInfo, keys, &values, "=") < 0) {
            syslog(LOG_ERR, "%s:%d SLIBFileGetKeys() failed!! szFile=[%s], quorerr=[0x%04X]", QUOR_FILE, __LINE__,
                   kQuorInfo, SLIBErrorGet());
        } else {
            pConf->attempts = Number(values, kKeys[0]);
            pConf->attemptMin = Number(values, kKeys[1]);
            pConf->expireDay = Number(values, kKeys[2]);
            const char *notify = SzSLIBSzHashGetValue(values, kKeys[3]);
            // Notify is on only for the exact text yes; any other value, or none, is off.
            pConf->notify = notify && std::strcmp(notify, "yes") == 0;
            rc = 0;
        }
        // Unlocked only on this branch, where the lock was taken.
        ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO);
    }
    SLIBSzHashFree(values);
    SLIBSzListFree(keys);
    return rc;
}
