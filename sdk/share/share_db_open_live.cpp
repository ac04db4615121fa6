/*
 * Opens the live store and checks it. Only a zero open result runs the check, and any failure
 * returns null.
 */
#include <quor/share.h>

extern "C" PShareDb QUORShareDBOpenLive(void)
{
    PShareDb db = nullptr;
    int r = QUORShareDBOpen(&db, QUOR_SHARE_DB_PATH);
    if (r == 0 && QUORShareDBCheckAndRebuild(&db) < 0)
        r = -1;
    if (r < 0) {
        QUORShareDBClose(db);
        return nullptr;
    }
    return db;
}
