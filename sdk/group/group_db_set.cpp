/*
 * Stores a local group under its upper-cased name, either creating it or replacing the group named
 * by szOldName. A rename deletes the old records and moves the old description to the new key with
 * the new name. A system group that cannot be deleted is rewritten in place when szOldName equals
 * the new upper name, unless the new name is "users". The line is packed from the Unix form of the
 * record into the name store. Unless the rewrite is in place, the gid store then maps the gid to
 * the new key.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <cstring>
#include <syslog.h>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupDBSet(PGroupDb pGroupDb, const char *szOldName, int cbOldName, PGroupRecord pGroup)
{
    if (!pGroupDb || !pGroupDb->pGRPName || !pGroupDb->pGRPGID || !pGroupDb->pGRPDesc || !pGroup || !pGroup->szName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (type_of(pGroup->szName) == QUOR_GROUP_TYPE_DOMAIN) {
        syslog(LOG_ERR, "%s:%d Cannot set not-local group. group name=[%s]", QUOR_FILE, __LINE__, pGroup->szName);
        QUOR_ERR(QUOR_ERR_BAD_GROUP_RECORD);
        return -1;
    }
    if (!QUORGroupNameIsValid(pGroup->szName)) {
        QUOR_ERR(QUOR_ERR_BAD_GROUP_RECORD);
        return -1;
    }
    char up[QUOR_GROUP_NAME_UPPER_SIZE + 1];
    // Keys are stored with length n + 1, so the NUL is part of each key.
    int n = upper(pGroup->szName, up, sizeof up);
    if (n < 0) {
        syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper failed, str=%s.", QUOR_FILE, __LINE__, pGroup->szName);
        return -1;
    }
    bool inPlace = false;
    if (szOldName && cbOldName > 0) {
        Buf desc;
        bool hasDesc = true;
        // The old description is read before the delete removes it.
        if (QUORBDbGet(pGroupDb->pGRPDesc, szOldName, cbOldName, &desc.p, &desc.cb) < 0) {
            if (SLIBErrorGet() != QUOR_ERR_NOT_FOUND)
                return -1;
            hasDesc = false;
        }
        if (QUORGroupDBDelete(pGroupDb, szOldName, cbOldName) < 0) {
            // A system group keeps its records and is only rewritten under its own name;
            // "users" is never rewritten.
            if (SLIBErrorGet() != QUOR_ERR_GROUP_NOT_DELETABLE || std::strcmp(szOldName, up) != 0 ||
                is_users(pGroup->szName))
                return -1;
            // In place, the existing gid record stays and no new one is added.
            inPlace = true;
        }
        if (hasDesc && !inPlace) {
            std::string_view line = desc.view();
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
                return -1;
            }
            // rest keeps the colon, so "old:text" becomes "new:text" under the new key.
            std::string_view rest = line.substr(colon);
            Chars moved = format("%s%.*s", pGroup->szName, static_cast<int>(rest.size()), rest.data());
            if (!moved || QUORBDbSet(pGroupDb->pGRPDesc, up, n + 1, moved.get(),
                                     static_cast<int>(std::strlen(moved.get())) + 1) < 0)
                return -1;
        }
    }
    struct group unixGroup;
    if (QUORGroupToUnixGroup(pGroup, &unixGroup) < 0) {
        syslog(LOG_ERR, "%s:%d QUORGroupToUnixGroup failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    Buf line;
    int len = QUORGroupDBPackFromUnix(&unixGroup, &line.p, &line.cb);
    if (len < 0) {
        syslog(LOG_ERR, "%s:%d QUORGroupDBPackFromUnix failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    // len from the pack already includes the NUL.
    if (QUORBDbSet(pGroupDb->pGRPName, up, n + 1, line.p, len) < 0) {
        syslog(LOG_ERR, "%s:%d QUORBDbSet pGRPName failed, str=%s. quorerr=0x%04X", QUOR_FILE, __LINE__, line.p,
               SLIBErrorGet());
        return -1;
    }
    if (!inPlace) {
        GidKey key(pGroup->gid);
        if (QUORBDbSet(pGroupDb->pGRPGID, key.text, key.len, up, n + 1) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbSet pGRPGID failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    return 0;
}
