/*
 * Checks an insertion's arguments and leaves the work to quor::list::insert, which may replace
 * *ppList.
 */
#include <quor/error.h>
#include <quor/list.h>

#include "list_internal.h"

extern "C" int SLIBSzListInsert(PSLIBSZLIST *ppList, int idx, const char *szValue)
{
    if (!ppList || !*ppList || !szValue || idx < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return quor::list::insert(ppList, idx, szValue);
}
