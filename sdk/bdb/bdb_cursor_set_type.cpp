/*
 * Sets how the next QUORBDbCursorGet moves; only types from SET through PREV are taken.
 */
#include <quor/bdb.h>
#include <quor/error.h>

extern "C" int QUORBDbCursorSetType(RecordStore *pStore, int type)
{
    if (!pStore || type < QUOR_BDB_CURSOR_SET || type > QUOR_BDB_CURSOR_PREV) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    pStore->cursorType = type;
    return 0;
}
