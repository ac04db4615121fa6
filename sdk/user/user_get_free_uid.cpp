#include <quor/error.h>
#include <quor/user.h>

#include <cstring>

#include "user_internal.h"

using namespace quor::user;

// The range starts above the last system account (1025, or 1026 with guest support): an id
// handed out here always belongs to an account that can be deleted and renamed.
extern "C" int QUORUserGetFreeUid(PUserDb pUserDb)
{
    if (!pUserDb || !pUserDb->pPWDUID) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const int low = system_uid_max() + 1;
    long start;
    Buf cur;
    if (QUORBDbGet(pUserDb->pPWDUID, QUOR_USER_KEY_CURRENT_UID, QUOR_USER_KEY_CURRENT_UID_LEN, &cur.p, &cur.cb) == 0 &&
        cur.cb == static_cast<int>(sizeof(int))) {
        int v;
        std::memcpy(&v, cur.p, sizeof v);
        start = static_cast<long>(v) + 1;
    } else if (cur.cb == 0 && SLIBErrorGet() == QUOR_ERR_NOT_FOUND) {
        Buf key, value;
        start = 0;
        if (QUORBDbCursorSetType(pUserDb->pPWDUID, QUOR_BDB_CURSOR_LAST) < 0)
            return -1;
        if (QUORBDbCursorGet(pUserDb->pPWDUID, 1, &key.p, &key.cb, &value.p, &value.cb) == 0) {
            long last;
            if (to_int(key.view(), last))
                start = last + 1;
        } else if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS) {
            QUOR_ERR(QUOR_ERR_DB_READ_FAILED);
            return -1;
        }
    } else {
        QUOR_ERR(QUOR_ERR_DB_READ_FAILED);
        return -1;
    }
    if (start < low || start > QUOR_USER_UID_MAX)
        start = low;
    int uid = static_cast<int>(start);
    Buf name;
    do {
        UidKey key(uid);
        if (QUORBDbGet(pUserDb->pPWDUID, key.text, key.len, &name.p, &name.cb) < 0) {
            if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
                return uid;
            return -1;
        }
        uid = uid >= QUOR_USER_UID_MAX ? low : uid + 1;
    } while (uid != start);
    QUOR_ERR(QUOR_ERR_NO_FREE_USER_ID);
    return -1;
}
