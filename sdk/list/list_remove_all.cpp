/*
 * Empties a list in place and keeps its size: strTop goes back to the marker and free to its full
 * value.
 */
#include <quor/error.h>
#include <quor/list.h>

#include "list_internal.h"

extern "C" int SLIBSzListRemoveAll(PSLIBSZLIST pList)
{
    if (!pList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    pList->count = 0;
    pList->strTop = pList->emptyMarker;
    *pList->emptyMarker = '\0';
    pList->free = static_cast<int>(pList->allocSize - quor::list::kHeader - 1);
    return 0;
}
