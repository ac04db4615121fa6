/*
 * Returns the value stored for a key, or NULL when the hash or key is NULL or the key is absent.
 */
#include <quor/hash.h>

#include "hash_internal.h"

extern "C" const char *SzSLIBSzHashGetValue(const SLIBSZHASH *pHash, const char *szKey)
{
    if (!pHash || !szKey)
        return nullptr;
    // lookup needs somewhere to write the free slot, though only the index is used here.
    int freeSlot;
    int i = quor::hash::lookup(pHash, szKey, &freeSlot);
    return i < 0 ? nullptr : pHash->slots[i].value;
}
