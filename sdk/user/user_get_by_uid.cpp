/*
 * Looks up a user by uid. The uid store maps the id's key to the stored account name, which is
 * then read like a name lookup within the same session.
 */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/user.h>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORUserGetByUid(int uid, PUserRecord *ppUser)
{
    if (!ppUser) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    Session s;
    if (s.beginLookup() < 0)
        return s.end(-1);
    UidKey key(uid);
    Buf name;
    if (account_record(s.db->pPWDUID, key.text, key.len, name) < 0)
        return s.end(-1);
    return s.end(QUORUserDBGet(s.db, name.p, ppUser));
}
