/*
 * Allocates a string hash as one zeroed block: the header, nSlot slots, then cbStr bytes of string
 * area. The string cursor starts at the beginning of that area.
 */
#include <quor/error.h>
#include <quor/hash.h>

#include <cstdlib>

#include "hash_internal.h"

extern "C" PSLIBSZHASH PshSLIBSzHashAllocEx(int nSlot, int cbStr)
{
    if (nSlot <= 0 || cbStr < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    size_t size =
        offsetof(SLIBSZHASH, slots) + sizeof(SLIBSZHASH_SLOT) * static_cast<size_t>(nSlot) + static_cast<size_t>(cbStr);
    // calloc zeroes every slot, so each starts with no key and no value, which lookup reads as
    // empty.
    auto *h = static_cast<PSLIBSZHASH>(std::calloc(1, size));
    if (!h) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    h->strAreaSize = cbStr;
    h->strFree = cbStr;
    h->slotCount = nSlot;
    h->entryCount = 0;
    h->strNext = quor::hash::strArea(h);
    return h;
}
