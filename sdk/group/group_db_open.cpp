/*
 * Opens the group stores and checks them for rebuild; any failure closes what was opened and
 * returns null.
 */
#include <quor/group.h>

extern "C" PGroupDb QUORGroupDBOpen(void)
{
    PGroupDb db = nullptr;
    int r = QUORGroupDBOpenFile(&db, QUOR_GROUP_DB_PREFIX);
    if (r == 0 && QUORGroupDBCheckAndRebuild(&db) < 0)
        r = -1;
    if (r < 0) {
        QUORGroupDBClose(db);
        return nullptr;
    }
    return db;
}
