/*
 * Pushes onto the caller's existing list the name of each share whose kind, from QUORShareKindGet,
 * shares a bit with kinds. It walks the live database from its first record under a shared SMB
 * lock and returns the number pushed, or -1.
 */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/share.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "share_internal.h"

using namespace quor::share;

extern "C" int QUORShareEnum(PSLIBSZLIST *ppList, int kinds)
{
    // kinds is a mask from 1 to 7, and the list must already exist.
    if (!ppList || !*ppList || kinds < 1 || kinds > 7) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    Session s;
    if (s.begin(QUOR_LOCK_SMB | QUOR_LOCK_SH) < 0)
        return s.end(-1);
    QUORBDbCursorSetType(s.db->pStore, QUOR_BDB_CURSOR_FIRST);
    PShareRecord r = nullptr;
    int count = 0;
    while (QUORShareDBCursorGet(s.db, &r) == 0) {
        if (!(QUORShareKindGet(r->szName) & kinds))
            continue;
        // A name that cannot be pushed is logged and left out of the count, and the walk goes on.
        if (SLIBSzListPush(ppList, r->szName) < 0) {
            syslog(LOG_WARNING, "%s:%d SLIBSzListPush error. errno=%d/%m", QUOR_FILE, __LINE__, errno);
            continue;
        }
        ++count;
    }
    int code = SLIBErrorGet();
    std::free(r);
    // The loop stops on any cursor failure. Only an end-of-records error counts as a finished
    // walk.
    if (code != QUOR_ERR_END_OF_RECORDS)
        return s.end(-1);
    return s.end(count);
}
