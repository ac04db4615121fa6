#include "hash_internal.h"

#include <quor/error.h>

#include <climits>
#include <cstring>

namespace quor::hash {

uint32_t keyHash(const char *key)
{
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    size_t len = std::strlen(key);
    uint32_t sum = 0;
    for (size_t i = 0; i < len; i += 4) {
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k)
            group = group << 8 | (i + k < len ? p[i + k] : 0u);
        sum += group;
    }
    return sum;
}

int lookup(const SLIBSZHASH *h, const char *key, int *freeSlot)
{
    int n = h->slotCount;
    int home = static_cast<int>(keyHash(key) % static_cast<uint32_t>(n));
    *freeSlot = -1;
    int i = home;
    do {
        const SLIBSZHASH_SLOT &s = h->slots[i];
        if (s.key) {
            if (std::strcmp(s.key, key) == 0)
                return i;
        } else {
            // A deleted home slot is not reused: the next keyless slot after it is, so that
            // the slot order (and with it the order pairs are written to a file) stays as
            // it was when the key went in the first time.
            if (*freeSlot < 0 && (i != home || !s.value))
                *freeSlot = i;
            if (!s.value)
                break; // an empty slot ends the probe; a deleted one does not
        }
        i = i + 1 == n ? 0 : i + 1;
    } while (i != home);
    // Only when every other slot holds a key (a one-slot table) does the deleted home serve.
    if (*freeSlot < 0 && !h->slots[home].key)
        *freeSlot = home;
    return -1;
}

void place(SLIBSZHASH *h, int slot, const char *key, size_t keyLen, const char *value, size_t valueLen)
{
    char *k = h->strNext;
    std::memcpy(k, key, keyLen);
    k[keyLen] = '\0';
    char *v = k + keyLen + 1;
    std::memcpy(v, value, valueLen);
    v[valueLen] = '\0';
    h->slots[slot].key = k;
    h->slots[slot].value = v;
    h->strNext = v + valueLen + 1;
    h->strFree -= static_cast<int>(keyLen + valueLen + 2);
    ++h->entryCount;
}

int prepare(const SLIBSZHASH *h, int64_t cbNeed, PSLIBSZHASH *ppNew)
{
    *ppNew = nullptr;
    int64_t slots = h->slotCount;
    float freeShare = static_cast<float>(h->slotCount - h->entryCount) / static_cast<float>(h->slotCount);
    if (freeShare < 0.25f) {
        slots = static_cast<int64_t>(h->slotCount) * 4 - 5;
        if (slots <= h->slotCount) // tiny tables would shrink (1 slot -> -1)
            slots = static_cast<int64_t>(h->slotCount) * 4;
    }
    int64_t area = h->strAreaSize;
    if (h->strFree <= cbNeed) {
        int64_t average = h->entryCount ? h->strAreaSize / h->entryCount : cbNeed;
        area = static_cast<int64_t>(h->slotCount - h->entryCount) * average + h->strAreaSize + cbNeed;
    }
    if (slots == h->slotCount && area == h->strAreaSize)
        return 0;
    if (slots > INT_MAX || area > INT_MAX) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    PSLIBSZHASH n = PshSLIBSzHashAllocEx(static_cast<int>(slots), static_cast<int>(area));
    if (!n)
        return -1;
    for (int i = 0; i < h->slotCount; ++i) {
        const SLIBSZHASH_SLOT &s = h->slots[i];
        if (!s.key)
            continue;
        int slot;
        lookup(n, s.key, &slot);
        place(n, slot, s.key, std::strlen(s.key), s.value, std::strlen(s.value));
    }
    *ppNew = n;
    return 0;
}

} // namespace quor::hash
