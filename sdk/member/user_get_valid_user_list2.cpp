/*
 * Splits a comma-separated list into trimmed entries and normalises them against the caller's
 * databases. pGroupDb may be null; pUserDb may not.
 */
#include <quor/error.h>
#include <quor/member.h>

#include "member_internal.h"

extern "C" int QUORUserGetValidUserList2(const char *szCommaList, char **ppBuf, int *pcbBuf, PGroupDb pGroupDb,
                                         PUserDb pUserDb)
{
    if (!szCommaList || !ppBuf || !pcbBuf || !pUserDb) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return quor::member::normalise(quor::member::split_list(szCommaList), ppBuf, pcbBuf, pGroupDb, pUserDb);
}
