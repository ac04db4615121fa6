#include <quor/ddns.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/group.h>
#include <quor/hash.h>
#include <quor/lock.h>
#include <quor/proc.h>
#include <quor/share.h>
#include <quor/user.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

namespace {

struct Resources {
    PSLIBSZHASH map = nullptr;
    int *done = nullptr;
    ~Resources()
    {
        SLIBSzHashFree(map);
        std::free(done);
    }
};

// The error record keeps the code of the entries that failed; these notices do not replace it.
void signal_download_scheduler()
{
    int code = SLIBErrorGet();
    char value[4] = "";
    if (SLIBFileGetKeyValue("/etc.defaults/quorinfo.conf", "support_download", value, sizeof value, 0) > 0 &&
        strcasecmp(value, "yes") == 0 && QUORDownloadSchedulerSignal(10) == -1)
        syslog(LOG_ERR, "%s (%d)Failed to signal scheduled.", QUOR_FILE, __LINE__);
    SLIBErrorSetCode(code);
}

// Steps 5 of the change: the write-back, then everything that names users. Only the
// write-back and the FTP chroot list decide the result.
int carry_over(Session &s, PSLIBSZHASH map, const int *done, const char *const *rgszOld, PUserRecord *rgpUsers,
               int count)
{
    if (QUORUserDBDump(s.db) < 0) {
        syslog(LOG_ERR, "%s:%d QUORUserDBDump failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    s.close();
    if (map->entryCount > 0) {
        if (carry::modify_smb_conf(map) < 0)
            syslog(LOG_ERR, "%s:%d QUORUserModifySmbConf failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        if (carry::modify_group(map) < 0)
            syslog(LOG_ERR, "%s:%d QUORUserModifyGroup failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    }
    for (int i = 0; i < count; ++i)
        if (done[i])
            UserSetServices(rgszOld[i], rgpUsers[i]->szName, rgpUsers[i]->szPasswd ? rgpUsers[i]->szPasswd : "");
    if (SLIBFileCheckKeyValue("/etc/quorinfo.conf", "userHomeEnable", "yes", 0) == 1)
        UserSetHomeFolder(QUOR_HOMES_ROOT, done, rgszOld, rgpUsers, count);
    return UserSetFtpChroot(done, rgszOld, rgpUsers, count);
}

// The group and share caches check their member lists against the user database whenever
// they are built. Built after a rename has reached the user stores, they would find the old
// names gone and drop them before the rename could be carried into them: after a reboot, or
// after anyone else wrote "/etc/group" or the SMB configuration, every membership of a renamed
// user would be lost. Both are brought up to date here, while the old names still exist.
// A database that cannot be opened here cannot be changed afterwards either; that step logs
// its own failure, as it always has.
void freshen_member_caches(const char *const *rgszOld, PUserRecord *rgpUsers, int count)
{
    bool renames = false;
    for (int i = 0; i < count && !renames; ++i)
        renames = rgpUsers[i] && rgpUsers[i]->szName && is_rename(rgszOld[i], rgpUsers[i]);
    if (!renames)
        return;
    int code = SLIBErrorGet();
    QUORGroupDBClose(QUORGroupDBOpen());
    QUORShareDBClose(QUORShareDBOpenLive());
    SLIBErrorSetCode(code);
}

} // namespace

extern "C" int QUORUserSetList(const char *const *rgszOldNames, PUserRecord *rgpUsers, int count)
{
    if (!rgszOldNames || !rgpUsers || count < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (count == 0)
        return 0;
    Resources res;
    res.map = PshSLIBSzHashAlloc(1024);
    res.done = static_cast<int *>(std::calloc(static_cast<std::size_t>(count), sizeof(int)));
    if (!res.map || !res.done) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    int rc = -1;
    {
        Session s;
        if (s.begin(QUOR_LOCK_PW | QUOR_LOCK_GR | QUOR_LOCK_SMB | QUOR_LOCK_EX) < 0) {
            rc = s.end(-1);
        } else {
            freshen_member_caches(rgszOldNames, rgpUsers, count);
            int succeeded = 0;
            for (int i = 0; i < count; ++i) {
                PUserRecord u = rgpUsers[i];
                if (!u || !u->szName) {
                    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
                    continue;
                }
                const char *old = rgszOldNames[i];
                int r;
                Chars home;
                if (old) {
                    // A renamed account's home follows its new name.
                    home = format("%s/%s", QUOR_HOMES_ROOT, u->szName);
                    char *keep = u->szHomeDir;
                    if (home)
                        u->szHomeDir = home.get();
                    r = home ? UserSetUpdate(s.db, old, u, &res.map) : -1;
                    u->szHomeDir = keep;
                    if (r < 0)
                        syslog(LOG_NOTICE, "%s:%d UserSetUpdate() failed. quorerr=0x%04X", QUOR_FILE, __LINE__,
                               SLIBErrorGet());
                } else {
                    r = UserSetNew(s.db, u);
                    if (r < 0)
                        syslog(LOG_NOTICE, "%s:%d UserSetNew() failed. quorerr=0x%04X", QUOR_FILE, __LINE__,
                               SLIBErrorGet());
                }
                if (r == 0) {
                    res.done[i] = 1;
                    ++succeeded;
                }
            }
            char up[QUOR_USER_NAME_UPPER_SIZE];
            for (int i = 0; i < count; ++i)
                if (rgszOldNames[i] && rgpUsers[i] && rgpUsers[i]->szName &&
                    std::strcmp(rgszOldNames[i], rgpUsers[i]->szName) == 0 && upper(rgszOldNames[i], up) > 0)
                    SzSLIBSzHashRemoveKey(res.map, up);
            signal_download_scheduler();
            if (succeeded > 0)
                rc = carry_over(s, res.map, res.done, rgszOldNames, rgpUsers, count);
            rc = s.end(rc);
        }
    }
    int code = SLIBErrorGet();
    QUORSysdSignal(47);
    SLIBErrorSetCode(code);
    return rc;
}
