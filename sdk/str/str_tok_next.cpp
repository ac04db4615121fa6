/*
 * Returns the next non-empty token, advancing *ppszValue with strsep, which writes NULs into the
 * string. Returns null once no token is left.
 */
#include <quor/str.h>

#include <cstring>

extern "C" char *SzSLIBStrTokNext(char **ppszValue, const char *szDelim)
{
    if (!ppszValue || !*ppszValue || !szDelim)
        return nullptr;
    char *tok;
    while ((tok = strsep(ppszValue, szDelim)) != nullptr)
        if (*tok)
            return tok;
    return nullptr;
}
