/*
 * Appends a string at the end, or at its sorted place on a sorted list.
 */
#include <quor/error.h>
#include <quor/list.h>

extern "C" int SLIBSzListPush(PSLIBSZLIST *ppList, const char *szValue)
{
    if (!ppList || !*ppList || !szValue) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return SLIBSzListInsert(ppList, (*ppList)->count, szValue);
}
