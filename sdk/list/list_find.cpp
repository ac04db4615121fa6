/*
 * Looks up a string by exact byte comparison: by binary search when byte-sorted, by a linear scan
 * when unsorted; case-sorted lists are refused.
 */
#include <quor/error.h>
#include <quor/list.h>

#include "list_internal.h"

extern "C" int SLIBSzListFind(const SLIBSZLIST *pList, const char *szValue)
{
    using namespace quor::list;
    if (!pList || !szValue || caseSorted(pList->sortMode)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (!byteSorted(pList->sortMode))
        return linearFind(pList, SLIBSZLIST_SORT_STRCMP, szValue);
    bool found;
    int idx = search(pList, SLIBSZLIST_SORT_STRCMP, szValue, &found);
    return found ? idx : -1;
}
