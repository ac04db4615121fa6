/*
 * Removes a local account from every user store. Its passwd record supplies the uid, system
 * accounts are refused, and then the uid record and the records keyed by name are deleted.
 */
#include <quor/error.h>
#include <quor/user.h>

#include <cstring>

#include "user_internal.h"

using namespace quor::user;

namespace {

// Deleting a key that is already gone counts as success, so an account that was partly deleted can
// be deleted again.
int drop(RecordStore *pStore, const char *key, int cbKey)
{
    if (QUORBDbDelete(pStore, key, cbKey) == 0 || SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
        return 0;
    return -1;
}

} // namespace

extern "C" int QUORUserDBDelete(PUserDb pUserDb, const char *szName)
{
    // Domain names are refused, so domain accounts are never removed through this path.
    if (!pUserDb || !szName || !*szName || is_domain_name(szName)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Keys include the terminating NUL, so "ann" is a 4-byte key.
    int cbKey = static_cast<int>(std::strlen(szName)) + 1;
    Buf pw;
    if (account_record(pUserDb->pPWDName, szName, cbKey, pw) < 0)
        return -1;
    std::string_view f[3];
    long uid = 0;
    if (split(pw.view(), ':', f, 3) < 3 || !to_int(f[2], uid)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    // A uid up to system_uid_max() marks a system account. QUOR_ERR_USER_NOT_DELETABLE is the code
    // the set path checks for to rewrite such an account in place.
    if (uid <= system_uid_max()) {
        QUOR_ERR(QUOR_ERR_USER_NOT_DELETABLE);
        return -1;
    }
    // Only this account's uid record goes: another account sharing the uid keeps its own and
    // is still written back.
    UidKey key(static_cast<int>(uid));
    if (QUORBDbDeleteValue(pUserDb->pPWDUID, key.text, key.len, szName, cbKey) < 0 &&
        SLIBErrorGet() != QUOR_ERR_NOT_FOUND)
        return -1;
    if (drop(pUserDb->pPWDName, szName, cbKey) < 0 || drop(pUserDb->pPWDSMB, szName, cbKey) < 0 ||
        drop(pUserDb->pPWDQuorser, szName, cbKey) < 0 || drop(pUserDb->pPWDShadow, szName, cbKey) < 0)
        return -1;
    return 0;
}
