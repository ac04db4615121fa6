/*
 * Formats a user as the passwd line "name:x:uid:gid:description:home:shell", with colons in the
 * description encoded. It copies the line and its terminator into a caller buffer that is grown as
 * needed and returns the byte count.
 */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/str.h>
#include <quor/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORUserDBPack(const UserRecord *pUser, char **ppBuf, int *pcbBuf)
{
    if (!pUser || !pUser->szName || !ppBuf || !pcbBuf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const char *desc = pUser->szDescription ? pUser->szDescription : "";
    // Encoding is given room for twice the description length plus a terminator.
    int cbEnc = static_cast<int>(std::strlen(desc)) * 2 + 1;
    Chars enc(static_cast<char *>(std::malloc(static_cast<std::size_t>(cbEnc))));
    if (!enc) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (SLIBStrEncodeColon(desc, enc.get(), cbEnc) < 0)
        return -1;
    Chars line = format("%s:x:%d:%d:%s:%s:%s", pUser->szName, pUser->uid, pUser->gid, enc.get(),
                        pUser->szHomeDir ? pUser->szHomeDir : "", pUser->szShell ? pUser->szShell : "");
    if (!line)
        return -1;
    // Example: "ann" with uid 1026, gid 100, an empty description, home /h and shell /bin/sh gives
    // "ann:x:1026:100::/h:/bin/sh", and len is 27.
    int len = static_cast<int>(std::strlen(line.get())) + 1;
    void *buf = *ppBuf;
    // If the buffer cannot be grown, the caller's pointer is set to null.
    if (QUORCheckAndRealloc(&buf, pcbBuf, len) < 0) {
        *ppBuf = nullptr;
        return -1;
    }
    *ppBuf = static_cast<char *>(buf);
    std::memcpy(*ppBuf, line.get(), static_cast<std::size_t>(len));
    return len;
}
