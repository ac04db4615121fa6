/*
 * Carries account renames into the FTP chroot list. Entries that were applied, are renames, and
 * whose old name is on the chroot list (case-insensitively) add their old name to one list and
 * their new name to another. The old names are deleted before the new ones are added. Owned frees
 * the three lists on every return.
 */
#include <quor/error.h>
#include <quor/ftp.h>
#include <quor/list.h>
#include <quor/user.h>

#include <syslog.h>

#include "user_internal.h"
#include "internal/owned.h"

namespace quor::user {

namespace {

} // namespace

int UserSetFtpChroot(const int *rgDone, const char *const *rgszOld, PUserRecord *rgpUsers, int count)
{
    quor::Owned<SLIBSZLIST, SLIBSzListFree> chroot(PslSLIBSzListAlloc(1024));
    quor::Owned<SLIBSZLIST, SLIBSzListFree> removals(PslSLIBSzListAlloc(1024));
    quor::Owned<SLIBSZLIST, SLIBSzListFree> additions(PslSLIBSzListAlloc(1024));
    if (!chroot || !removals || !additions) {
        syslog(LOG_ERR, "%s:%d Failed to malloc list.", QUOR_FILE, __LINE__);
        return -1;
    }
    if (QUORFTPEnumChrootUser(quor::inout_ptr(chroot)) < 0) {
        syslog(LOG_ERR, "%s:%d QUORFTPEnumChrootUser failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const char *old = rgszOld ? rgszOld[i] : nullptr;
        // A null rgszOld makes old null, which is_rename never counts as a rename.
        if (!rgDone[i] || !is_rename(old, rgpUsers[i]) || SLIBSzListCaseFind(chroot.get(), old) < 0)
            continue;
        if (SLIBSzListPush(quor::inout_ptr(removals), old) < 0 ||
            SLIBSzListPush(quor::inout_ptr(additions), rgpUsers[i]->szName) < 0) {
            syslog(LOG_ERR, "%s:%d SLIBSzListPush failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    // No renamed chroot user means there is nothing to change.
    if (removals->count == 0 || additions->count == 0)
        return 0;
    if (QUORFTPDeleteChrootUser(removals.get()) < 0) {
        syslog(LOG_ERR, "%s:%d QUORFTPDeleteChrootUser failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (QUORFTPAddChrootUser(additions.get()) < 0) {
        syslog(LOG_ERR, "%s:%d QUORFTPAddChrootUser failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}

} // namespace quor::user
