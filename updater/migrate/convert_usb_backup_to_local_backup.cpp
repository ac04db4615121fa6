#include "updater/migrate/migrate.h"
#include "internal/file_rewrite.h"
#include "updater/migrate/account_migrate.h"
#include "internal/owned.h"

#include <quor/backup.h>
#include <quor/crontab.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/group.h>
#include <quor/list.h>
#include <quor/lock.h>
#include <quor/share.h>
#include <quor/str.h>
#include <quor/user.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
constexpr const char *kQuorInfoDefaults = "/etc.defaults/quorinfo.conf";
constexpr const char *kSetName = "MyBackupSet";
constexpr const char *kDestShare = "usbbackup";
constexpr const char *kOldProgram = "/usr/quor/bin/quorusbbkp";
constexpr const char *kLocalBkpProgram = "/usr/quor/bin/quorlocalbkp";
constexpr int kShareNameRoom = 493;

struct Buffer {
    char *p = nullptr;
    int cb = 0;
    ~Buffer() { std::free(p); }
};

bool read_key(const char *szFile, const char *szKey, char *szBuf, int cbBuf)
{
    if (SLIBFileGetKeyValue(szFile, szKey, szBuf, cbBuf, 0) >= 0)
        return true;
    syslog(LOG_ERR, "%s:%d SLIBFileGetKeyValue() failed!! szFile=[%s], szKey=[%s], quorerr=[0x%04X]", QUOR_FILE,
           __LINE__, szFile, szKey, SLIBErrorGet());
    return false;
}

// The share list buffer: room for every share the unit may have, and never less than the
// stored value needs (a unit whose limit is missing or was lowered keeps its list).
bool alloc_share_buffer(Buffer &shares)
{
    char szMax[32] = {};
    if (!read_key(kQuorInfoDefaults, "maxshares", szMax, sizeof szMax))
        return false;
    long long cb = std::atoll(szMax) * kShareNameRoom;
    int cbNeed = SLIBFileGetKeyValue(kQuorInfo, "usbbkpshares", nullptr, 0, 0);
    cb = std::clamp(std::max(cb, static_cast<long long>(cbNeed)), 1LL, 1LL << 30);
    shares.p = static_cast<char *>(std::calloc(1, static_cast<std::size_t>(cb)));
    if (!shares.p) {
        syslog(LOG_ERR, "%s:%d out of memory!! size=[%lld]", QUOR_FILE, __LINE__, cb);
        return false;
    }
    shares.cb = static_cast<int>(cb);
    return true;
}

// Every ordinary share, joined with ","; the list stays empty when they cannot be listed.
void all_ordinary_shares(Buffer &shares)
{
    quor::Owned<SLIBSZLIST, SLIBSzListFree> list(PslSLIBSzListAlloc(512));
    if (!list) {
        syslog(LOG_ERR, "%s:%d Out of memory!! size=[512]", QUOR_FILE, __LINE__);
        return;
    }
    // Units old enough to have this setting have neither account settings file that the share
    // database's user and group lookups open; without them every share would be left out of the
    // set. Empty ones stand in while the shares are listed and go again afterwards.
    const char *const szStandIns[] = {QUOR_USER_CONF_FILE, QUOR_GROUP_DESC_FILE};
    bool made[2] = {false, false};
    for (int i = 0; i < 2; ++i)
        made[i] = access(szStandIns[i], F_OK) != 0 && errno == ENOENT &&
                  quor::migrate::account_ensure_file(szStandIns[i]) == 0;
    const int rc = QUORShareEnum(quor::inout_ptr(list), QUOR_SHARE_ENUM_NORMAL);
    const int err = SLIBErrorGet();
    for (int i = 0; i < 2; ++i)
        if (made[i] && unlink(szStandIns[i]) != 0)
            quor::file::note_write_failure();
    if (rc < 0) {
        syslog(LOG_ERR, "%s:%d Fail to enum local shares!! quorerr=[0x%04X]", QUOR_FILE, __LINE__, err);
        return;
    }
    if (list->count == 0)
        return;
    if (SLIBStrJoin(list->items, list->count, ",", &shares.p, &shares.cb) < 0) {
        syslog(LOG_ERR, "%s:%d SLIBStrJoin() failed!! quorerr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
        // The join frees the buffer when it cannot grow it.
        if (shares.p)
            shares.p[0] = '\0';
    }
}

void remove_old_keys()
{
    // Other programs write the settings file under its lock.
    bool locked = ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, 5) == 0;
    if (!locked)
        syslog(LOG_ERR, "%s:%d cannot lock %s", QUOR_FILE, __LINE__, kQuorInfo);
    for (const char *szKey : {"usbbkpshares", "usbbkpid", "usbbkpresult"})
        if (!locked || SLIBFileSetLine(kQuorInfo, szKey, nullptr, 0) < 0)
            syslog(LOG_ERR, "%s:%d File to remove the line [%s]!! szFile=[%s],  quorerr=[0x%04X]", QUOR_FILE, __LINE__,
                   szKey, kQuorInfo, SLIBErrorGet());
    if (locked)
        ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO);
}

// The old job keeps its days and hours; only the program it runs changes. The old line goes
// only once the new one is written, so the unit never loses its backup schedule. false when
// the old job stays: its settings keys must then stay with it.
bool move_schedule()
{
    QUORSCHEDULE schedule;
    std::memset(&schedule, 0, sizeof schedule);
    int r = QUORScheduleGet(kOldProgram, &schedule);
    if (r < 0) {
        syslog(LOG_ERR, "%s:%d Failed to get backup schedule. szCmd=[%s] errno=[0x%04X]", QUOR_FILE, __LINE__,
               kOldProgram, SLIBErrorGet());
        return false;
    }
    if (r == 0)
        return true;
    std::snprintf(schedule.command, sizeof schedule.command, "%s -a \"%s\"", kLocalBkpProgram, kSetName);
    if (QUORScheduleSet(&schedule) != 0) {
        syslog(LOG_ERR, "%s:%d QUORScheduleSet() failed!! szCmd=[%s], errno=[0x%04X]", QUOR_FILE, __LINE__,
               schedule.command, SLIBErrorGet());
        return false;
    }
    if (QUORScheduleRemove(kOldProgram) != 0)
        syslog(LOG_ERR, "%s:%d QUORScheduleRemove() failed!! szCmd=[%s], quorerr=[0x%04X]", QUOR_FILE, __LINE__,
               kOldProgram, SLIBErrorGet());
    return true;
}

} // namespace

// Older builds kept one USB backup job as plain settings keys run by its own program; the
// current build keeps it as a local backup set. The set file's existence marks the conversion
// as done. The old keys go only after the set and the new job were written: a job whose
// schedule the new one cannot hold keeps its line and its keys, so nothing the user set is lost.
extern "C" void ConvertUSBBackupToLocalBackup(void)
{
    struct stat st;
    if (stat(QUOR_LOCALBKP_CONF, &st) == 0)
        return;

    Buffer shares;
    if (!alloc_share_buffer(shares) || !read_key(kQuorInfo, "usbbkpshares", shares.p, shares.cb))
        return;
    if (!shares.p[0])
        all_ordinary_shares(shares);

    char szId[28] = {}, szResult[64] = {};
    if (!read_key(kQuorInfo, "usbbkpid", szId, sizeof szId) ||
        !read_key(kQuorInfo, "usbbkpresult", szResult, sizeof szResult))
        return;

    char szTime[17] = {};
    if (szId[0]) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        std::sscanf(szId, "%04d%02d%02d%02d%02d%02d-", &year, &month, &day, &hour, &minute, &second);
        std::snprintf(szTime, sizeof szTime, "%04d/%02d/%02d %02d:%02d", year, month, day, hour, minute);
    }

    // The record only lends its strings to the writer, which does not change them.
    char szEmpty[] = "";
    LocalBkpSet set{};
    set.destType = LOCALBKP_DEST_USBBKP;
    set.incrBkp = 0;
    set.szName = const_cast<char *>(kSetName);
    set.szDestId = szId;
    set.szDestShare = const_cast<char *>(kDestShare);
    set.szShares = shares.p ? shares.p : szEmpty;
    set.szApps = szEmpty;
    set.szLastBkpTime = szTime;
    set.szLastBkpResult = szResult;
    if (QUORLocalBkpConfSetOne(nullptr, &set) != 0) {
        syslog(LOG_ERR, "%s:%d QUORLocalBkpConfSetOne() failed!! quorerr=[0x%04X]", QUOR_FILE, __LINE__,
               SLIBErrorGet());
        return;
    }
    if (!move_schedule()) {
        syslog(LOG_ERR, "%s:%d The USB backup job stays as it was, and so do its keys in [%s]", QUOR_FILE, __LINE__,
               kQuorInfo);
        return;
    }
    remove_old_keys();
}
