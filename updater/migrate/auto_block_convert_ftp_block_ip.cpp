#include "updater/migrate/update_config_internal.h"
#include "internal/owned.h"

#include <quor/autoblock.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/ftp.h>
#include <quor/list.h>
#include <quor/lock.h>

#include <syslog.h>

namespace {

constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
// What older builds did when automatic FTP blocking was on.
constexpr AutoBlockConf kFtpAutoDenyPolicy = {5, 10, 0, 0};

void remove_ftp_auto_deny_key()
{
    // Other programs write the settings file under its lock; a rewrite without it could put
    // back a copy older than their change.
    if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, 5) != 0) {
        syslog(LOG_ERR, "%s:%d cannot lock %s, ftpipautodeny kept", QUOR_FILE, __LINE__, kQuorInfo);
        return;
    }
    SLIBFileRemoveKey(kQuorInfo, "ftpipautodeny");
    ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO);
}

} // namespace

// Older builds blocked hosts for FTP only, in the host access file; the current build blocks
// them for every service through the auto-block list. A host leaves the access file only once
// every host is in the list, so a partial failure never lifts a block.
extern "C" int AutoBlockConvertFTPBlockIP(void)
{
    quor::Owned<SLIBSZLIST, SLIBSzListFree> list(PslSLIBSzListAlloc(1024));
    if (!list) {
        syslog(LOG_ERR, "%s:%d Out of memory!!", QUOR_FILE, __LINE__);
        return -1;
    }
    SLIBSzListSetSortMode(list.get(), SLIBSZLIST_SORT_STRCMP);
    if (ConnSecurityDenyIPEnum(quor::inout_ptr(list)) < 0) {
        syslog(LOG_ERR, "%s:%d Failed to get FTP blocked ip list.", QUOR_FILE, __LINE__);
        return -1;
    }
    if (list->count == 0)
        return 0;

    if (SLIBFileCheckKeyValue(kQuorInfo, "ftpipautodeny", "yes", 0) == 1 &&
        QUORAutoBlockConfSet(&kFtpAutoDenyPolicy) != 0)
        syslog(LOG_ERR, "%s:%d Failed to set autoblock config.", QUOR_FILE, __LINE__);
    remove_ftp_auto_deny_key();

    bool allAdded = true;
    for (int i = 0; i < list->count; ++i) {
        const char *szIP = SzSLIBSzListGet(list.get(), i);
        if (QUORAutoBlockIPAdd(szIP) != 0) {
            syslog(LOG_ERR, "%s:%d QUORAutoBlockIPAdd() failed!! szIP=[%s], quorerr=[0x%04X]", QUOR_FILE, __LINE__,
                   szIP, SLIBErrorGet());
            allAdded = false;
        }
    }
    if (allAdded && ConnSecurityDenyIPDelete(list.get()) < 0) {
        syslog(LOG_ERR, "%s:%d Failed to delete FTP blocked hosts. quorerr=[0x%04X]", QUOR_FILE, __LINE__,
               SLIBErrorGet());
        return -1;
    }
    return 0;
}
