/*
 * Adds a new account record to an open user database. A name whose upper-cased form cannot be
 * made, or that already exists, is refused. A missing group becomes 100 and a missing uid is taken
 * from QUORUserGetFreeUid before the record is stored. When the uid was picked here, it is also
 * written under the current-uid key of the uid table.
 */
#include <quor/error.h>
#include <quor/user.h>

#include <syslog.h>

#include "user_internal.h"

namespace quor::user {

int UserSetNew(PUserDb db, PUserRecord pUser)
{
    char up[QUOR_USER_NAME_UPPER_SIZE];
    int n = upper(pUser->szName, up);
    if (n < 0) {
        syslog(LOG_NOTICE, "%s:%d pUser->szName[%s] is BAD.", QUOR_FILE, __LINE__, pUser->szName ? pUser->szName : "");
        return -1;
    }
    // Existence is checked on the upper-cased name, so a name that differs only in case counts as
    // taken; the key length includes the terminator.
    if (QUORUserDBCheckExists(db, up, n + 1, nullptr, 0)) {
        syslog(LOG_ERR, "%s:%d pUser->szName[%s] is EXIST.", QUOR_FILE, __LINE__, pUser->szName);
        QUOR_ERR(QUOR_ERR_USER_EXISTS);
        return -1;
    }
    if (pUser->gid == -1)
        pUser->gid = 100;
    bool allocated = false;
    if (pUser->uid == -1) {
        int uid = QUORUserGetFreeUid(db);
        if (uid < 0) {
            syslog(LOG_ERR, "%s:%d QUORUserGetFreeUid failed. QuorErr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
        pUser->uid = uid;
        allocated = true;
    }
    if (QUORUserDBSet(db, nullptr, 0, pUser) < 0)
        return -1;
    if (allocated) {
        int uid = pUser->uid;
        if (QUORBDbDelete(db->pPWDUID, QUOR_USER_KEY_CURRENT_UID, QUOR_USER_KEY_CURRENT_UID_LEN) < 0 &&
            SLIBErrorGet() != QUOR_ERR_NOT_FOUND) {
            QUOR_ERR(QUOR_ERR_DB_DELETE_FAILED);
            return -1;
        }
        if (QUORBDbSet(db->pPWDUID, QUOR_USER_KEY_CURRENT_UID, QUOR_USER_KEY_CURRENT_UID_LEN, &uid, sizeof uid) < 0) {
            QUOR_ERR(QUOR_ERR_DB_WRITE_FAILED);
            return -1;
        }
    }
    return 0;
}

} // namespace quor::user
