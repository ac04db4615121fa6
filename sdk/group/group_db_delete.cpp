/*
 * Deletes a local group from the gid, name and description stores. The gid is read by unpacking
 * the stored line. Domain groups and gids up to the system maximum are refused. A record already
 * missing from any store is not an error.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <syslog.h>

#include "group_internal.h"

using namespace quor::group;

// Only the gid record naming this group goes: another group sharing the gid stays listed.
extern "C" int QUORGroupDBDelete(PGroupDb pGroupDb, const char *szName, int cbName)
{
    if (!pGroupDb || !pGroupDb->pGRPName || !pGroupDb->pGRPGID || !pGroupDb->pGRPDesc || !szName || cbName <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Domain groups are refused by name alone, before any store is read.
    if (type_of(szName) == QUOR_GROUP_TYPE_DOMAIN) {
        QUOR_ERR(QUOR_ERR_BAD_GROUP_RECORD);
        return -1;
    }
    Buf line;
    if (QUORBDbGet(pGroupDb->pGRPName, szName, cbName, &line.p, &line.cb) < 0) {
        if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
            QUOR_ERR(QUOR_ERR_GROUP_NOT_FOUND);
        return -1;
    }
    PGroupRecord g = nullptr;
    if (QUORGroupDBUnpack(line.p, &g) < 0) {
        syslog(LOG_ERR, "%s:%d QUORGroupDBUnpack failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    int gid = g->gid;
    std::free(g);
    if (gid <= QUOR_GROUP_SYSTEM_GID_MAX) {
        QUOR_ERR(QUOR_ERR_GROUP_NOT_DELETABLE);
        return -1;
    }
    GidKey key(gid);
    // The gid record goes first, then name, then description; a failure part way leaves the later
    // records in place.
    if (QUORBDbDeleteValue(pGroupDb->pGRPGID, key.text, key.len, szName, cbName) < 0 &&
        SLIBErrorGet() != QUOR_ERR_NOT_FOUND)
        return -1;
    if (QUORBDbDelete(pGroupDb->pGRPName, szName, cbName) < 0 && SLIBErrorGet() != QUOR_ERR_NOT_FOUND)
        return -1;
    if (QUORBDbDelete(pGroupDb->pGRPDesc, szName, cbName) < 0 && SLIBErrorGet() != QUOR_ERR_NOT_FOUND)
        return -1;
    return 0;
}
