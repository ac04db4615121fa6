/*
 * Splits szValue at any character of szDelim into the list, with strsep as the splitter. strsep
 * yields an empty field between adjacent delimiters.
 */
#include <quor/error.h>
#include <quor/str.h>

#include <cstring>

#include "internal/str_split.h"

extern "C" int SLIBStrSep(const char *szValue, const char *szDelim, PSLIBSZLIST *ppList)
{
    if (!szValue || !szDelim) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return quor::str::split_into(szValue, szDelim, ppList, strsep);
}
