#include <quor/error.h>
#include <quor/list.h>

#include "list_internal.h"

extern "C" int SLIBSzListSetSortMode(PSLIBSZLIST pList, int mode)
{
    using namespace quor::list;
    if (!pList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Only an unsorted list is sorted here; switching between the sorted modes keeps the order.
    if (pList->sortMode == SLIBSZLIST_SORT_NONE && isSorted(mode)) {
        dropPlaceholders(pList);
        sortItems(pList, mode);
    }
    pList->sortMode = mode;
    return 0;
}
