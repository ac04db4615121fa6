/* String lists: an ordered list of strings held in one growable heap block, its packed
 * record form, and the grow-only buffer helper of the record store. */
#ifndef QUOR_LIST_H
#define QUOR_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sort modes of a list. */
#define SLIBSZLIST_SORT_NONE 0x00   /* insertion order */
#define SLIBSZLIST_SORT_STRCMP 0x01 /* byte order (strcmp) */
#define SLIBSZLIST_SORT_NOCASE 0x10 /* case-insensitive UTF-8 collation */

/* PslSLIBSzListOr: build the union into a new list and leave the first list as it is. */
#define SLIBSZLIST_OR_NEW 0x1000

/* The whole list is this one block: the header, count item pointers, unused room, and the
 * strings stored downward from the end of the block. The last byte of the block is always a
 * terminator (emptyMarker); an item that points there is an empty placeholder. */
typedef struct _tag_SLIBSZLIST {
    int allocSize;     /* total bytes of the block */
    int count;         /* number of items */
    int free;          /* unused bytes between the item pointers and strTop */
    int sortMode;      /* SLIBSZLIST_SORT_* */
    char *strTop;      /* lowest byte used by string storage */
    char *emptyMarker; /* last byte of the block */
    char *items[];     /* count pointers into the block */
} SLIBSZLIST, *PSLIBSZLIST;

PSLIBSZLIST PslSLIBSzListAlloc(int cbSize);
void SLIBSzListFree(PSLIBSZLIST pList);
const char *SzSLIBSzListGet(const SLIBSZLIST *pList, int idx);

/* Operations that may need room take the address of the caller's list pointer and replace
 * it with a larger block. */
int SLIBSzListInsert(PSLIBSZLIST *ppList, int idx, const char *szValue);
int SLIBSzListPush(PSLIBSZLIST *ppList, const char *szValue);
int SLIBSzListPushFront(PSLIBSZLIST *ppList, const char *szValue);
int SLIBSzListSet(PSLIBSZLIST *ppList, int idx, const char *szValue);

/* Removed strings stay inside the block until it is rebuilt. */
const char *SzSLIBSzListRemove(PSLIBSZLIST pList, int idx);
const char *SzSLIBSzListShift(PSLIBSZLIST pList);
const char *SzSLIBSzListPop(PSLIBSZLIST pList);
int SLIBSzListRemoveAll(PSLIBSZLIST pList);

int SLIBSzListFind(const SLIBSZLIST *pList, const char *szValue);
int SLIBSzListCaseFind(const SLIBSZLIST *pList, const char *szValue);
int SLIBSzListSetSortMode(PSLIBSZLIST pList, int mode);

PSLIBSZLIST PslSLIBSzListOr(PSLIBSZLIST *ppList, const SLIBSZLIST *pSrc, int flags);
PSLIBSZLIST PslSLIBSzListExpand(PSLIBSZLIST pList);

/* Packed record of a list: the block with strTop, emptyMarker and the item pointers turned
 * into offsets from its start, every word 32-bit big-endian. A heap block of cbSize bytes
 * (normally pList->allocSize), freed with free(). */
void *QUORListDBPack(const SLIBSZLIST *pList, int cbSize);
PSLIBSZLIST QUORListDBUnpack(const void *pRecord, int cbSize);

/* Stores the packed list in a record store under "#" and the name in lower case (ASCII),
 * the key's terminator counted in its length. */
struct _tag_RecordStore;
int QUORListDBSet(struct _tag_RecordStore *pStore, const char *szName, const SLIBSZLIST *pList);

/* Grow-only buffer: makes *ppData hold at least cbNeed bytes. */
int QUORCheckAndRealloc(void **ppData, int *pcbAlloc, int cbNeed);

#ifdef __cplusplus
}
#endif
#endif
