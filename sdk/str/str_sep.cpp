#include <quor/error.h>
#include <quor/str.h>

#include <cstdlib>
#include <cstring>

extern "C" int SLIBStrSep(const char *szValue, const char *szDelim, PSLIBSZLIST *ppList)
{
    if (!szValue || !szDelim) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char *copy = strdup(szValue);
    if (!copy) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    int n = 0;
    char *rest = copy;
    char *tok;
    while ((tok = strsep(&rest, szDelim)) != nullptr) {
        if (SLIBSzListPush(ppList, tok) < 0) {
            n = -1;
            break;
        }
        ++n;
    }
    std::free(copy);
    return n;
}
