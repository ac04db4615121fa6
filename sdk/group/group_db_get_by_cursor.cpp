/*
 * Returns the next group from the name store's cursor whose type matches the kinds mask, unpacked
 * into *ppGroup. Unless withSystem is set, local groups with gids from 0 to the system maximum are
 * skipped, except "users". End of records returns -1 with that error kept; other cursor failures
 * become group-not-found.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <cstring>
#include <syslog.h>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupDBGetByCursor(PGroupDb pGroupDb, PGroupRecord *ppGroup, int kinds, int withSystem)
{
    if (!pGroupDb || !pGroupDb->pGRPName || !ppGroup) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    RecordStore *s = pGroupDb->pGRPName;
    Buf key, value;
    for (;;) {
        if (QUORBDbCursorGet(s, 1, &key.p, &key.cb, &value.p, &value.cb) < 0) {
            if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS)
                QUOR_ERR(QUOR_ERR_GROUP_NOT_FOUND);
            return -1;
        }
        if (s->cursorType != QUOR_BDB_CURSOR_NEXT)
            QUORBDbCursorSetType(s, QUOR_BDB_CURSOR_NEXT);
        // The stored value must hold a NUL within its length before it is unpacked as a string.
        if (!value.p || value.cb <= 0 || std::memchr(value.p, '\0', static_cast<std::size_t>(value.cb)) == nullptr) {
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            syslog(LOG_ERR, "%s:%d QUORGroupDBUnpack failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
        if (QUORGroupDBUnpack(value.p, ppGroup) < 0) {
            syslog(LOG_ERR, "%s:%d QUORGroupDBUnpack failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
        PGroupRecord g = *ppGroup;
        if (!(kinds & g->type))
            continue;
        if (!withSystem && g->type == QUOR_GROUP_TYPE_LOCAL && g->gid >= 0 && g->gid <= QUOR_GROUP_SYSTEM_GID_MAX &&
            std::strcmp(g->szName, "users") != 0)
            continue;
        return 0;
    }
}
