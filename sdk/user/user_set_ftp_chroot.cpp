#include <quor/error.h>
#include <quor/ftp.h>
#include <quor/list.h>
#include <quor/user.h>

#include <syslog.h>

#include "user_internal.h"

namespace quor::user {

namespace {

struct List {
    PSLIBSZLIST p = PslSLIBSzListAlloc(1024);
    ~List() { SLIBSzListFree(p); }
};

} // namespace

int UserSetFtpChroot(const int *rgDone, const char *const *rgszOld, PUserRecord *rgpUsers, int count)
{
    List chroot, removals, additions;
    if (!chroot.p || !removals.p || !additions.p) {
        syslog(LOG_ERR, "%s:%d Failed to malloc list.", QUOR_FILE, __LINE__);
        return -1;
    }
    if (QUORFTPEnumChrootUser(&chroot.p) < 0) {
        syslog(LOG_ERR, "%s:%d QUORFTPEnumChrootUser failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const char *old = rgszOld ? rgszOld[i] : nullptr;
        if (!rgDone[i] || !is_rename(old, rgpUsers[i]) || SLIBSzListCaseFind(chroot.p, old) < 0)
            continue;
        if (SLIBSzListPush(&removals.p, old) < 0 || SLIBSzListPush(&additions.p, rgpUsers[i]->szName) < 0) {
            syslog(LOG_ERR, "%s:%d SLIBSzListPush failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    if (removals.p->count == 0 || additions.p->count == 0)
        return 0;
    if (QUORFTPDeleteChrootUser(removals.p) < 0) {
        syslog(LOG_ERR, "%s:%d QUORFTPDeleteChrootUser failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (QUORFTPAddChrootUser(additions.p) < 0) {
        syslog(LOG_ERR, "%s:%d QUORFTPAddChrootUser failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}

} // namespace quor::user
