/*
 * Empties a hash by clearing every key and resetting the string area, so later stores write from
 * its start.
 */
#include <quor/error.h>
#include <quor/hash.h>

#include "hash_internal.h"

extern "C" int SLIBSzHashRemoveAll(PSLIBSZHASH pHash)
{
    if (!pHash) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    for (int i = 0; i < pHash->slotCount; ++i)
        if (pHash->slots[i].key)
            pHash->slots[i].key = nullptr;
    pHash->entryCount = 0;
    pHash->strFree = pHash->strAreaSize;
    pHash->strNext = quor::hash::strArea(pHash);
    return 0;
}
