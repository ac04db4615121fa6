/*
 * Updates one account in an open user database, possibly under a new name, and records each rename
 * in a map from the old upper-cased name to the new name. The new name must be free unless it
 * equals the old one but for case. The old name must exist and must not already be in the map. A
 * missing gid then becomes 100, a missing uid is copied from the old record, and the record is
 * stored under the old key.
 */
#include <quor/error.h>
#include <quor/hash.h>
#include <quor/unicode.h>
#include <quor/user.h>

#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "user_internal.h"

namespace quor::user {

int UserSetUpdate(PUserDb db, const char *szOldName, PUserRecord pUser, PSLIBSZHASH *ppRenameMap)
{
    char up[QUOR_USER_NAME_UPPER_SIZE], upOld[QUOR_USER_NAME_UPPER_SIZE];
    int n = upper(pUser->szName, up);
    if (n < 0) {
        syslog(LOG_NOTICE, "%s:%d pUser->szName[%s] is BAD.", QUOR_FILE, __LINE__, pUser->szName ? pUser->szName : "");
        return -1;
    }
    int exists = QUORUserDBCheckExists(db, up, n + 1, nullptr, 0);
    int nOld = upper(szOldName, upOld);
    if (nOld < 0) {
        syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper [%s] failed.", QUOR_FILE, __LINE__, szOldName);
        return -1;
    }
    // Names equal but for case (including an exact match) name the same account.
    if (std::strcmp(up, upOld) != 0) {
        if (exists) {
            syslog(LOG_ERR, "%s:%d pUser->szName[%s] is EXIST.", QUOR_FILE, __LINE__, pUser->szName);
            QUOR_ERR(QUOR_ERR_USER_EXISTS);
            return -1;
        }
    } else if (!exists) {
        syslog(LOG_ERR, "%s:%d szOldName=[%s] is NOT EXIST.", QUOR_FILE, __LINE__, szOldName);
        QUOR_ERR(QUOR_ERR_USER_NOT_FOUND);
        return -1;
    }
    // One batch may use an old name only once: a second entry for the same upper-cased old name is
    // rejected as a bad parameter.
    if (SzSLIBSzHashGetValue(*ppRenameMap, upOld)) {
        syslog(LOG_NOTICE, "%s:%d Duplicated key:[%s]", QUOR_FILE, __LINE__, upOld);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (!QUORUserDBCheckExists(db, upOld, nOld + 1, nullptr, 0)) {
        syslog(LOG_ERR, "%s:%d szOldName=[%s] is NOT EXIST.", QUOR_FILE, __LINE__, szOldName);
        return -1;
    }
    if (SLIBSzHashSetValue(ppRenameMap, upOld, pUser->szName) < 0) {
        syslog(LOG_ERR, "%s:%d HashSetValue failed.", QUOR_FILE, __LINE__);
        return -1;
    }
    if (pUser->gid == -1)
        pUser->gid = 100;
    if (pUser->uid == -1) {
        PUserRecord old = nullptr;
        if (QUORUserDBGet(db, upOld, &old) < 0) {
            syslog(LOG_ERR, "%s:%d QUORUserDBGet failed. QuorErr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
        // The old record comes allocated from QUORUserDBGet and is freed here once its uid is
        // copied.
        pUser->uid = old->uid;
        std::free(old);
    }
    return QUORUserDBSet(db, upOld, nOld + 1, pUser);
}

} // namespace quor::user
