/*
 * Returns the stored string at an index, or NULL when the index is out of range.
 */
#include <quor/error.h>
#include <quor/list.h>

extern "C" const char *SzSLIBSzListGet(const SLIBSZLIST *pList, int idx)
{
    if (!pList || idx < 0 || idx >= pList->count) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    return pList->items[idx];
}
