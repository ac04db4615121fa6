// Slot arithmetic and shared steps of the string hash operations.
#pragma once

#include <quor/hash.h>

#include <cstddef>
#include <cstdint>

namespace quor::hash {

constexpr int kDefaultSlots = 31;
constexpr int kMinStrArea = 512;

inline char *strArea(SLIBSZHASH *h)
{
    return reinterpret_cast<char *>(&h->slots[h->slotCount]);
}

// Sum of the key's 4-byte groups read big-endian from unsigned bytes, the same on every host.
uint32_t keyHash(const char *key);

// Index of the key's slot, or -1 when absent; then *freeSlot is the slot an insertion uses.
int lookup(const SLIBSZHASH *h, const char *key, int *freeSlot);

// Copies key and value into the string area and points the free slot at them.
void place(SLIBSZHASH *h, int slot, const char *key, size_t keyLen, const char *value, size_t valueLen);

// Growth check before a store of cbNeed bytes. *ppNew is the rebuilt hash, or NULL when the
// shape stays; the old block is left for the caller to free once the strings are copied.
int prepare(const SLIBSZHASH *h, int64_t cbNeed, PSLIBSZHASH *ppNew);

} // namespace quor::hash
