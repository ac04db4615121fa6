/*
 * Looks up a string case-insensitively. A case-sorted list is searched by binary search and an
 * unsorted one by a linear scan that skips placeholders; byte-sorted lists are refused.
 */
#include <quor/error.h>
#include <quor/list.h>

#include "list_internal.h"

extern "C" int SLIBSzListCaseFind(const SLIBSZLIST *pList, const char *szValue)
{
    using namespace quor::list;
    if (!pList || !szValue || byteSorted(pList->sortMode)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (!caseSorted(pList->sortMode))
        return linearFind(pList, SLIBSZLIST_SORT_NOCASE, szValue);
    bool found;
    int idx = search(pList, SLIBSZLIST_SORT_NOCASE, szValue, &found);
    return found ? idx : -1;
}
