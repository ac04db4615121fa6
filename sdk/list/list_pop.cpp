/*
 * Removes and returns the last string; when pList is NULL, index 0 lets Remove report the error.
 */
#include <quor/list.h>

extern "C" const char *SzSLIBSzListPop(PSLIBSZLIST pList)
{
    return SzSLIBSzListRemove(pList, pList ? pList->count - 1 : 0);
}
