#include <quor/error.h>
#include <quor/hash.h>

#include <cstdlib>
#include <cstring>

#include "hash_internal.h"

extern "C" int SLIBSzHashSetValue(PSLIBSZHASH *ppHash, const char *szKey, const char *szValue)
{
    using namespace quor::hash;
    if (!ppHash || !*ppHash || !szKey || !szValue)
        return -1;
    SLIBSZHASH *h = *ppHash;
    size_t keyLen = std::strlen(szKey);
    size_t valueLen = std::strlen(szValue);
    int freeSlot;
    int slot = lookup(h, szKey, &freeSlot);
    if (slot >= 0 && valueLen <= std::strlen(h->slots[slot].value)) {
        std::memmove(h->slots[slot].value, szValue, valueLen + 1);
        return slot;
    }
    int64_t need = slot >= 0 ? static_cast<int64_t>(valueLen) + 1 : static_cast<int64_t>(keyLen + valueLen) + 2;
    PSLIBSZHASH grown;
    if (prepare(h, need, &grown) != 0)
        return -1;
    SLIBSZHASH *old = nullptr;
    if (grown) {
        old = h;
        h = grown;
        slot = lookup(h, szKey, &freeSlot);
    }
    // Key and value may live in the old block: it is freed only after they are copied.
    if (slot >= 0) {
        char *v = h->strNext;
        std::memcpy(v, szValue, valueLen + 1);
        h->strNext += valueLen + 1;
        h->strFree -= static_cast<int>(valueLen + 1);
        h->slots[slot].value = v;
    } else if (freeSlot < 0) {
        // The growth check keeps a quarter of the slots keyless, so this cannot happen.
        if (old)
            std::free(h);
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    } else {
        slot = freeSlot;
        place(h, slot, szKey, keyLen, szValue, valueLen);
    }
    if (old) {
        std::free(old);
        *ppHash = h;
    }
    return slot;
}
