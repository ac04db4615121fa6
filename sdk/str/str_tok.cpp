/*
 * Splits like SLIBStrSep, but through SzSLIBStrTokNext, which passes over empty tokens. The list
 * must already exist.
 */
#include <quor/error.h>
#include <quor/str.h>

#include "internal/str_split.h"

extern "C" int SLIBStrTok(const char *szValue, const char *szDelim, PSLIBSZLIST *ppList)
{
    if (!szValue || !szDelim || !ppList || !*ppList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return quor::str::split_into(szValue, szDelim, ppList, SzSLIBStrTokNext);
}
