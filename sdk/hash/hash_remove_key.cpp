#include <quor/hash.h>

#include "hash_internal.h"

extern "C" const char *SzSLIBSzHashRemoveKey(PSLIBSZHASH pHash, const char *szKey)
{
    if (!pHash || !szKey)
        return nullptr;
    int freeSlot;
    int i = quor::hash::lookup(pHash, szKey, &freeSlot);
    if (i < 0)
        return nullptr;
    // The value stays set: it marks the slot as deleted, so probes keep passing over it.
    pHash->slots[i].key = nullptr;
    --pHash->entryCount;
    return pHash->slots[i].value;
}
