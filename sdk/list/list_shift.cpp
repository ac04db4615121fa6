/*
 * Removes and returns the first string.
 */
#include <quor/list.h>

extern "C" const char *SzSLIBSzListShift(PSLIBSZLIST pList)
{
    return SzSLIBSzListRemove(pList, 0);
}
