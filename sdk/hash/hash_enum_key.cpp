/*
 * Counts the keys of a hash in slot order and, when ppList is given, pushes each key to it. With a
 * NULL ppList it only counts.
 */
#include <quor/error.h>
#include <quor/hash.h>

extern "C" int SLIBSzHashEnumKey(const SLIBSZHASH *pHash, PSLIBSZLIST *ppList)
{
    if (!pHash) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int n = 0;
    for (int i = 0; i < pHash->slotCount; ++i) {
        if (!pHash->slots[i].key)
            continue;
        if (ppList && SLIBSzListPush(ppList, pHash->slots[i].key) < 0)
            return -1;
        ++n;
    }
    return n;
}
