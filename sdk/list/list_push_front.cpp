/*
 * Inserts a string at the front, or at its sorted place if sorted.
 */
#include <quor/list.h>

extern "C" int SLIBSzListPushFront(PSLIBSZLIST *ppList, const char *szValue)
{
    return SLIBSzListInsert(ppList, 0, szValue);
}
