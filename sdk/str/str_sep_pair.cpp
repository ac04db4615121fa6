#include <quor/error.h>
#include <quor/str.h>

#include <cstdlib>
#include <cstring>

extern "C" int SLIBStrSepPair(const char *szValue, PSLIBSZLIST *ppList)
{
    if (!szValue || !ppList || !*ppList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char *copy = strdup(szValue);
    if (!copy) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    int rc = -1;
    char *eq = std::strchr(copy, '=');
    if (eq)
        *eq = '\0';
    SLIBStrTrimSpace(copy, nullptr);
    if (!eq) {
        // Callers read the lone key from the list even though the pair is refused.
        if (SLIBSzListPush(ppList, copy) >= 0)
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    } else if (!*copy) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    } else {
        SLIBStrTrimSpace(eq + 1, nullptr);
        if (SLIBSzListPush(ppList, copy) >= 0 && SLIBSzListPush(ppList, eq + 1) >= 0)
            rc = 0;
    }
    std::free(copy);
    return rc;
}
