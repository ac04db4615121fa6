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
    if (QUORBDbGet(s.db->pPWDUID, key.text, key.len, &name.p, &name.cb) < 0) {
        if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
            QUOR_ERR(QUOR_ERR_USER_NOT_FOUND);
        return s.end(-1);
    }
    return s.end(QUORUserDBGet(s.db, name.p, ppUser));
}
