/*
 * Packs a Unix group into the stored line form "name:x:gid:members" and copies it with its NUL
 * into the caller's buffer, growing it as needed. The members are the list
 * QUORUserGetValidUserList returns. Returns the length including the NUL, or -1.
 */
#include <quor/error.h>
#include <quor/group.h>
#include <quor/member.h>

#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupDBPackFromUnix(const struct group *pUnix, char **ppBuf, int *pcbBuf)
{
    if (!pUnix || !ppBuf || !pcbBuf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (!pUnix->gr_name || !*pUnix->gr_name) {
        QUOR_ERR(QUOR_ERR_BAD_GROUP_RECORD);
        return -1;
    }
    // A null member array is passed as an empty, null-terminated one.
    static const char *const kNone[] = {nullptr};
    char *members = nullptr;
    int cbMembers = 0;
    if (QUORUserGetValidUserList(pUnix->gr_mem ? pUnix->gr_mem : kNone, &members, &cbMembers) < 0) {
        syslog(LOG_ERR, "%s:%d QUORUserGetValidUserList() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        std::free(members);
        return -1;
    }
    Chars line = format("%s:x:%d:%s", pUnix->gr_name, static_cast<int>(pUnix->gr_gid), members);
    std::free(members);
    if (!line)
        return -1;
    int len = static_cast<int>(std::strlen(line.get())) + 1;
    if (QUORCheckAndRealloc(reinterpret_cast<void **>(ppBuf), pcbBuf, len) < 0)
        return -1;
    std::memcpy(*ppBuf, line.get(), static_cast<std::size_t>(len));
    return len;
}
