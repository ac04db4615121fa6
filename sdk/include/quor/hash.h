/* String hashes: a string-to-string map held in one growable heap block. */
#ifndef QUOR_HASH_H
#define QUOR_HASH_H

#include <quor/list.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A slot is empty (key and value NULL), live (key set) or deleted (key NULL, value set). */
typedef struct _tag_SLIBSZHASH_SLOT {
    char *key;
    char *value;
} SLIBSZHASH_SLOT;

/* The whole hash is this one block: the header, slotCount slots, then the string area of
 * strAreaSize bytes where each key is stored followed by its value. Walk the pairs in slot
 * order with: for (i = 0; i < h->slotCount; i++) if (h->slots[i].key) ... */
typedef struct _tag_SLIBSZHASH {
    int strAreaSize;         /* bytes of the string area */
    int strFree;             /* unused bytes of the string area */
    int slotCount;           /* number of slots */
    int entryCount;          /* number of live keys */
    char *strNext;           /* next free byte of the string area */
    SLIBSZHASH_SLOT slots[]; /* followed by the string area */
} SLIBSZHASH, *PSLIBSZHASH;

PSLIBSZHASH PshSLIBSzHashAlloc(int cbStr);
PSLIBSZHASH PshSLIBSzHashAllocEx(int nSlot, int cbStr);
void SLIBSzHashFree(PSLIBSZHASH pHash);

/* May replace the caller's hash pointer with a larger block. */
int SLIBSzHashSetValue(PSLIBSZHASH *ppHash, const char *szKey, const char *szValue);
const char *SzSLIBSzHashGetValue(const SLIBSZHASH *pHash, const char *szKey);
const char *SzSLIBSzHashRemoveKey(PSLIBSZHASH pHash, const char *szKey);
int SLIBSzHashEnumKey(const SLIBSZHASH *pHash, PSLIBSZLIST *ppList);
int SLIBSzHashRemoveAll(PSLIBSZHASH pHash);

#ifdef __cplusplus
}
#endif
#endif
