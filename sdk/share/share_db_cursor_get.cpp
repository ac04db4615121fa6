/*
 * Reads the record under the store cursor and unpacks it.
 */
#include <quor/error.h>
#include <quor/share.h>

#include "share_internal.h"

using namespace quor::share;

extern "C" int QUORShareDBCursorGet(PShareDb pShareDb, PShareRecord *ppShare)
{
    if (!pShareDb || !pShareDb->pStore || !ppShare) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    RecordStore *s = pShareDb->pStore;
    Buf key, value;
    if (QUORBDbCursorGet(s, 1, &key.p, &key.cb, &value.p, &value.cb) < 0)
        return -1;
    // After the first read the cursor is switched to next, so callers set it to first once and
    // then call repeatedly.
    if (s->cursorType != QUOR_BDB_CURSOR_NEXT)
        QUORBDbCursorSetType(s, QUOR_BDB_CURSOR_NEXT);
    return QUORShareDBUnPack(value.p, value.cb, ppShare);
}
