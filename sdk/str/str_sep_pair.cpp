/*
 * Splits a "key = value" line at its first '=' and pushes the trimmed key and value onto an
 * existing list. The work is done on a copy of szValue.
 */
#include <quor/error.h>
#include <quor/str.h>

#include <cstring>

#include "internal/str_split.h"

extern "C" int SLIBStrSepPair(const char *szValue, PSLIBSZLIST *ppList)
{
    if (!szValue || !ppList || !*ppList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::str::Chars held = quor::str::copy_or_raise(szValue);
    if (!held)
        return -1;
    char *copy = held.get();
    int rc = -1;
    // Only the first '=' splits, so "a=b=c" gives "a" and "b=c".
    char *eq = std::strchr(copy, '=');
    if (eq)
        *eq = '\0';
    SLIBStrTrimSpace(copy, nullptr);
    // A lone key is still pushed, yet -1 is returned with BAD_PARAMETER set.
    if (!eq) {
        // Callers read the lone key from the list even though the pair is refused.
        if (SLIBSzListPush(ppList, copy) >= 0)
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    } else if (!*copy) {
        // An empty key is refused and nothing is pushed.
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    } else {
        SLIBStrTrimSpace(eq + 1, nullptr);
        if (SLIBSzListPush(ppList, copy) >= 0 && SLIBSzListPush(ppList, eq + 1) >= 0)
            rc = 0;
    }
    return rc;
}
