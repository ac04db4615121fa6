/*
 * Looks up one group by name. The name is upper-cased into key form, and the name store is read
 * under a shared lock of the user and group data. The stored line is then unpacked by
 * QUORGroupDBUnpack into a new record. Every exit after the session starts passes through s.end
 * with the result.
 */
#include <quor/error.h>
#include <quor/group.h>
#include <quor/lock.h>

#include <cstring>
#include <syslog.h>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupGet(const char *szName, PGroupRecord *ppGroup)
{
    if (!szName || !ppGroup) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char up[QUOR_GROUP_NAME_UPPER_SIZE];
    int n = upper(szName, up);
    if (n < 0) {
        syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper failed, str=%s.", QUOR_FILE, __LINE__, szName);
        return -1;
    }
    Session s;
    if (s.begin(QUOR_LOCK_PW | QUOR_LOCK_GR | QUOR_LOCK_SH) < 0)
        return s.end(-1);
    Buf line;
    // The key length is n + 1, so the terminating NUL is part of the key.
    if (QUORBDbGet(s.db->pGRPName, up, n + 1, &line.p, &line.cb) < 0) {
        // A missing key is reported as a missing group; other store errors keep their own code.
        if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
            QUOR_ERR(QUOR_ERR_GROUP_NOT_FOUND);
        return s.end(-1);
    }
    // The stored value must end in NUL to be read as a C string. A bad value is flagged as a
    // format error, while an unpack failure keeps the code it set.
    if (line.cb <= 0 || line.p[line.cb - 1] != '\0' || QUORGroupDBUnpack(line.p, ppGroup) < 0) {
        if (line.cb <= 0 || line.p[line.cb - 1] != '\0')
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        syslog(LOG_ERR, "%s:%d QUORGroupDBUnpack failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return s.end(-1);
    }
    return s.end(0);
}
