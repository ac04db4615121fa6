/*
 * Sets one key in the quorinfo configuration file as a key="value" line, holding the exclusive
 * quorinfo lock. Returns 0 only when the write reports 1 and the unlock succeeds; otherwise it
 * returns -1.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>

namespace {

constexpr char kQuorInfoFile[] = "/etc/quorinfo.conf";
constexpr char kQuorInfoFormat[] = "%s=\"%s\"\n";
constexpr int kLockTimeout = 5;

} // namespace

extern "C" int QUORINFOSetKeyValue(const char *key, const char *value)
{
    if (!key || !value) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, kLockTimeout) != 0)
        return -1;
    int written = SLIBFileSetKeyValue(kQuorInfoFile, key, value, kQuorInfoFormat);
    // The lock is released whatever the write did.
    int unlocked = ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO);
    return written == 1 && unlocked == 0 ? 0 : -1;
}
