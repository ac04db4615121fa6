/* Keyed record store: one B-tree file of Berkeley DB (1.85 interface) behind a small handle,
 * its meta records, and the cache protocol that the user, group and share databases share. */
#ifndef QUOR_BDB_H
#define QUOR_BDB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of the next cursor read (RecordStore.cursorType). */
#define QUOR_BDB_CURSOR_SET 1 /* the smallest key not below the caller's key */
#define QUOR_BDB_CURSOR_FIRST 2
#define QUOR_BDB_CURSOR_LAST 3
#define QUOR_BDB_CURSOR_NEXT 4
#define QUOR_BDB_CURSOR_PREV 5

/* Meta records; each value is one 4-byte int in the machine's byte order. The stored key
 * lengths differ and are part of the file format. */
#define QUOR_BDB_KEY_SYNC_TIME "#QUOR@SYNC@TIME"
#define QUOR_BDB_KEY_SYNC_TIME_LEN 15 /* no NUL */
#define QUOR_BDB_KEY_DEPRECATED "#QUOR@DEPRECATED"
#define QUOR_BDB_KEY_DEPRECATED_LEN 17 /* NUL included */
#define QUOR_BDB_KEY_EXPIRE_TIME "#QUOR@EXPIRE@TIME"
#define QUOR_BDB_KEY_EXPIRE_TIME_LEN 17 /* no NUL */
/* Beside the sync time, the cache protocol records its plain file's modification time to the
 * nanosecond, size, device and inode as text (NUL included), so that a file written again
 * within the same second, or replaced, is seen as changed. */
#define QUOR_BDB_KEY_SYNC_STAMP "#QUOR@SYNC@STAMP"
#define QUOR_BDB_KEY_SYNC_STAMP_LEN 17 /* NUL included */

/* Seconds after which the domain accounts of a store are loaded again. */
#define QUOR_BDB_DOMAIN_EXPIRE 300

/* File modes of store files: stores that hold password hashes are readable by root only. */
#define QUOR_BDB_MODE_SECRET 0600
#define QUOR_BDB_MODE_PUBLIC 0644

/* One open store file. db is the library's handle; cursorType the QUOR_BDB_CURSOR_* mode of
 * the next QUORBDbCursorGet. */
typedef struct _tag_RecordStore {
    void *db;
    int cursorType;
} RecordStore;

/* openFlags O_RDWR or O_RDWR|O_CREAT; allowDuplicates 1 lets several records share a key;
 * mode is the file's permission bits (QUOR_BDB_MODE_*), applied on creation and, when run as
 * root, to an existing file too. Symbolic links are never followed. A file that is not a
 * sound B-tree store (damaged, or under root not owned by root) fails with 0xB100. */
RecordStore *QUORBDbOpen(const char *szPath, int openFlags, int allowDuplicates, int mode);
/* Frees the handle even when the library's close fails; 0, or -1 for a NULL store. */
int QUORBDbClose(RecordStore *pStore);

/* Reads copy the bytes into a caller-owned heap buffer (*ppBuf may be NULL) grown with
 * QUORCheckAndRealloc; *pcbBuf is then the length of what was copied. */
int QUORBDbGet(RecordStore *pStore, const void *pKey, int cbKey, char **ppValue, int *pcbValue);
/* Keys starting with '#' are kept single even in a store that allows duplicates. */
int QUORBDbSet(RecordStore *pStore, const void *pKey, int cbKey, const void *pValue, int cbValue);
/* Removes every record under the key; 0x2000 when there is none. */
int QUORBDbDelete(RecordStore *pStore, const void *pKey, int cbKey);
/* Removes only the records under the key whose value equals pValue (one account among
 * several sharing an id); 0x2000 when there is none. */
int QUORBDbDeleteValue(RecordStore *pStore, const void *pKey, int cbKey, const void *pValue, int cbValue);

int QUORBDbCursorSetType(RecordStore *pStore, int type);
/* One record at the cursor; -1 with 0xB500 after the last one. With skipMeta 1 records whose
 * key starts with '#' are passed over. In QUOR_BDB_CURSOR_SET mode *ppKey and *pcbKey name the
 * position on entry. */
int QUORBDbCursorGet(RecordStore *pStore, int skipMeta, char **ppKey, int *pcbKey, char **ppValue, int *pcbValue);

int QUORBDbConfSyncTimeSet(RecordStore *pStore, int time);
int QUORBDbConfSyncTimeGet(RecordStore *pStore, int *pTime);
/* 1 when the stored sync time differs from time, 0 when equal, -1 when it cannot be read. */
int QUORBDbIsNeedToRebuild(RecordStore *pStore, int time);
int QUORBDbDeprecatedSet(RecordStore *pStore, int flag);
/* The stored flag, or -1 when it cannot be read. */
int QUORBDbDeprecatedGet(RecordStore *pStore);
int QUORBDbDomainExpireTimeSet(RecordStore *pStore);
int QUORBDbDomainExpireTimeGet(RecordStore *pStore, int *pTime);
/* 1 when the domain accounts were loaded more than QUOR_BDB_DOMAIN_EXPIRE seconds ago (or in
 * the future, or never), else 0. */
int QUORBDbDomainIsNeedToRebuild(RecordStore *pStore);

/* ---- Cache protocol ------------------------------------------------------------------
 * A database keeps a set of store files under one path prefix as a cache of its plain files.
 * It describes the set once (QUORBDBCACHE) and calls these operations with an array of
 * cStores handles in the order of rgStores; the protocol opens, checks, rebuilds and marks the
 * files, the database only says how to fill empty stores. */

/* Smallest size of a store file that can be trusted; a smaller one is rebuilt. Stores are
 * written with pages large enough that even an empty store is bigger. */
#define QUOR_BDB_CACHE_MIN_SIZE 8192
/* Most store files one set may have. */
#define QUOR_BDB_CACHE_MAX_STORES 8

typedef struct _tag_QUORBDBCACHESTORE {
    const char *szSuffix; /* appended to the prefix, e.g. ".name.0965" */
    int allowDuplicates;
    int mode;   /* QUOR_BDB_MODE_SECRET for stores holding password hashes */
    int source; /* index into rgszSources whose modification time is this store's
                   sync time, or -1 */
} QUORBDBCACHESTORE;

/* Fills a new, empty set from the plain files (handles in the order of rgStores). Sync times
 * are written by the protocol afterwards from modification times taken before the build, so
 * a plain file that changes during the build makes the set stale. */
typedef int (*QUORBDBCACHEBUILD)(RecordStore **rgpStores, void *pCtx);

typedef struct _tag_QUORBDBCACHE {
    const char *szPrefix;    /* live set, e.g. "/tmp/.db.user" */
    const char *szTmpPrefix; /* rebuilds, e.g. "/tmp/.db.user.tmp": each rebuild works in a
                                directory of its own made from it with mkdtemp */
    int cStores;
    const QUORBDBCACHESTORE *rgStores; /* in the order of the database's handles */
    const int *rgOrder;                /* indexes into rgStores: the order of opening, checking and
                                          renaming; NULL for the order of rgStores */
    int cSources;
    const char *const *rgszSources; /* plain files, in the order the check compares them; each
                                       is compared with the first store (in rgOrder) that takes
                                       its sync time from it */
    QUORBDBCACHEBUILD pfnBuild;
    void *pBuildCtx;
} QUORBDBCACHE;

/* Opens the set under szPrefix into rgpStores (closing what it held): 1 when the set had to be
 * built, 0 when it was opened as it was, -1. A missing or unreadable store file gets the whole
 * set built afresh. */
int QUORBDbCacheOpenFile(const QUORBDBCACHE *pCache, const char *szPrefix, RecordStore **rgpStores);
/* 0 fresh, 1 rebuilt or reopened (rgpStores replaced), -1. A store file that is missing, too
 * small, or whose meta records cannot be read, or a plain file newer or older than the sync
 * time, makes the set stale. */
int QUORBDbCacheCheckAndRebuild(const QUORBDBCACHE *pCache, RecordStore **rgpStores);
/* OpenFile on the live prefix and, when the set existed, CheckAndRebuild: 0, 1 or -1. */
int QUORBDbCacheOpen(const QUORBDBCACHE *pCache, RecordStore **rgpStores);
/* Builds a complete new set under the temporary prefix, renames it over the live one and
 * marks the replaced files deprecated. With rgpNew the handles on the new files are handed
 * over (closing what it held); with NULL they are closed. */
int QUORBDbCacheRebuild(const QUORBDBCACHE *pCache, RecordStore **rgpNew);
/* After a write-back: the plain files' modification times become the sync times. */
int QUORBDbCacheSyncTimeSet(const QUORBDBCACHE *pCache, RecordStore **rgpStores);
/* Closes every open handle of the set and clears the array. */
void QUORBDbCacheClose(const QUORBDBCACHE *pCache, RecordStore **rgpStores);

#ifdef __cplusplus
}
#endif
#endif
