#include <quor/error.h>
#include <quor/group.h>

#include <cstring>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupGetFreeGid(PGroupDb pGroupDb)
{
    if (!pGroupDb || !pGroupDb->pGRPGID) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    long start;
    Buf cur;
    if (QUORBDbGet(pGroupDb->pGRPGID, QUOR_GROUP_KEY_CURRENT_GID, QUOR_GROUP_KEY_CURRENT_GID_LEN, &cur.p, &cur.cb) ==
            0 &&
        cur.cb == static_cast<int>(sizeof(int))) {
        int v;
        std::memcpy(&v, cur.p, sizeof v);
        start = static_cast<long>(v) + 1;
    } else if (cur.cb == 0 && SLIBErrorGet() == QUOR_ERR_NOT_FOUND) {
        Buf key, value;
        start = 0;
        if (QUORBDbCursorSetType(pGroupDb->pGRPGID, QUOR_BDB_CURSOR_LAST) < 0)
            return -1;
        if (QUORBDbCursorGet(pGroupDb->pGRPGID, 1, &key.p, &key.cb, &value.p, &value.cb) == 0) {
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
    if (start < QUOR_GROUP_GID_MIN + 1 || start > QUOR_GROUP_GID_MAX)
        start = QUOR_GROUP_GID_MIN;
    int gid = static_cast<int>(start);
    Buf name;
    do {
        GidKey key(gid);
        if (QUORBDbGet(pGroupDb->pGRPGID, key.text, key.len, &name.p, &name.cb) < 0) {
            if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
                return gid;
            return -1;
        }
        gid = gid >= QUOR_GROUP_GID_MAX ? QUOR_GROUP_GID_MIN : gid + 1;
    } while (gid != start);
    QUOR_ERR(QUOR_ERR_NO_FREE_GROUP_ID);
    return -1;
}
