/*
 * Opens the user stores under the default prefix and checks or rebuilds them. On any failure the
 * partly opened handle is closed and null is returned.
 */
#include <quor/error.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

extern "C" PUserDb QUORUserDBOpen(void)
{
    PUserDb db = nullptr;
    int r = QUORUserDBOpenFile(&db, QUOR_USER_DB_PREFIX);
    if (r == 0 && QUORUserDBCheckAndRebuild(&db) < 0)
        r = -1;
    if (r < 0) {
        QUORUserDBClose(db);
        return nullptr;
    }
    return db;
}
