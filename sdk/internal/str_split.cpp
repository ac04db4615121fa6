/*
 * Splits a caller's string into a list by cutting a heap copy with a strtok-like callback and
 * pushing each token in order.
 */
#include "internal/str_split.h"

#include <quor/error.h>

#include <cstring>

namespace quor::str {

Chars copy_or_raise(const char *szValue)
{
    Chars copy(strdup(szValue));
    if (!copy)
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    return copy;
}

int split_into(const char *szValue, const char *szDelim, PSLIBSZLIST *ppList, char *(*next)(char **, const char *))
{
    Chars copy = copy_or_raise(szValue);
    if (!copy)
        return -1;
    int n = 0;
    char *rest = copy.get();
    char *tok;
    while ((tok = next(&rest, szDelim)) != nullptr) {
        // A failed push returns -1, and the tokens pushed before it stay in *ppList.
        if (SLIBSzListPush(ppList, tok) < 0)
            return -1;
        ++n;
    }
    return n;
}

} // namespace quor::str
