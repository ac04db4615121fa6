/* Shares: the keyed cache of the share sections of "/usr/quor/etc/smb.conf" in
 * "/tmp/.db.quorshare.0965", the share record and its packed stored form, and the write-back
 * of the whole configuration file. */
#ifndef QUOR_SHARE_H
#define QUOR_SHARE_H

#include <stdio.h>

#include <quor/bdb.h>
#include <quor/hash.h>
#include <quor/list.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_SHARE_CONF_FILE "/usr/quor/etc/smb.conf"
#define QUOR_SHARE_DB_PATH "/tmp/.db.quorshare.0965"
#define QUOR_SHARE_DB_TMP_PATH "/tmp/.db.quorshare.tmp"

/* Size of the buffers that hold an upper-cased share name. */
#define QUOR_SHARE_NAME_UPPER_SIZE 492
/* Longest share name, in characters. */
#define QUOR_SHARE_NAME_MAX_CHARS 32

/* Section kinds of QUORShareSectionTypeGet. */
#define QUOR_SHARE_SECTION_SHARE 0
#define QUOR_SHARE_SECTION_RESERVED 1

/* Kinds of QUORShareEnum. */
#define QUOR_SHARE_ENUM_NORMAL 1
#define QUOR_SHARE_ENUM_USB 2
#define QUOR_SHARE_ENUM_SATA 4

/* Access of everybody (fType). */
#define QUOR_SHARE_READ_ONLY 1
#define QUOR_SHARE_READ_WRITE 2
#define QUOR_SHARE_NO_ACCESS 4

/* ftpDisable bits. */
#define QUOR_SHARE_FTP_DISABLE_LIST 1
#define QUOR_SHARE_FTP_DISABLE_MODIFY 2
#define QUOR_SHARE_FTP_DISABLE_DOWNLOAD 4

/* One share in one heap block: this header, then its strings. Freed with one free(). */
typedef struct _tag_ShareRecord {
    char *szName;
    char *szComment;
    char *szPath;         /* begins with '/' */
    char *szInvalidUsers; /* normalised lists: names and "@group", joined by "," */
    char *szWriteList;
    char *szReadList;
    int fType; /* QUOR_SHARE_READ_ONLY, _READ_WRITE or _NO_ACCESS */
    int browseable;
    int ftpDisable; /* QUOR_SHARE_FTP_DISABLE_* */
    int cbAlloc;    /* allocated size of the block */
    int cbSize;     /* size of the record (header and strings) */
} ShareRecord, *PShareRecord;

typedef struct _tag_ShareDb {
    RecordStore *pStore;
} ShareDb, *PShareDb;

/* ---- Records and names ---- */

/* A compact copy of pShare in a new heap block, or NULL: 0x0D00 (name or path missing, a
 * negative int, a line end in any text), 0x1200 (name rule), 0x9900 (path not absolute). */
PShareRecord QUORShareAlloc(const ShareRecord *pShare);
/* The record of one share section of the SMB configuration, from the hash of its keys (as
 * read, values trimmed): the lists normalised against the user and group databases, which it
 * opens itself. NULL (0x0900 when a database cannot be opened) or a block the caller frees. */
PShareRecord ShareAllocFromConf(const char *szName, PSLIBSZHASH pSection);
/* 1 when szName may name a share, else 0. */
int QUORShareNameIsValid(const char *szName);
/* QUOR_SHARE_SECTION_RESERVED for "global", "home", "homes" and "printers", else _SHARE. */
int QUORShareSectionTypeGet(const char *szName);
/* QUOR_SHARE_ENUM_USB, _SATA or _NORMAL for a share name. */
int QUORShareKindGet(const char *szName);

/* The stored form of a record: 32-bit big-endian words, the strings as offsets. Its length
 * into *ppBuf (grown as needed), or -1. */
int QUORShareDBPack(const ShareRecord *pShare, void **ppBuf, int *pcbBuf);
/* A stored form into *ppShare (NULL or a block to reuse, whose cbAlloc is its size);
 * 0, or -1 with 0x4000 for a damaged record. */
int QUORShareDBUnPack(const void *pPacked, int cbPacked, PShareRecord *ppShare);

/* ---- The share database (callers hold lock_smb) ---- */

/* Opening the live database: QUORShareDBOpen on QUOR_SHARE_DB_PATH and, when it existed, the
 * check. NULL on failure. */
PShareDb QUORShareDBOpenLive(void);
/* 1 created and built, 0 opened, -1. Replaces what *ppShareDb held. */
int QUORShareDBOpen(PShareDb *ppShareDb, const char *szPath);
void QUORShareDBClose(PShareDb pShareDb);
/* 0 fresh, 1 rebuilt or reopened, -1. */
int QUORShareDBCheckAndRebuild(PShareDb *ppShareDb);
/* Fills the empty store from an SMB configuration stream. */
int QUORShareDBBuild(FILE *pConf, PShareDb pShareDb);
int QUORShareDBSet(PShareDb pShareDb, const char *szOldName, const ShareRecord *pShare);
int QUORShareDBDelete(PShareDb pShareDb, const char *szName);
/* 1 when the upper-cased name has a record (the stored name copied to szNameOut when given),
 * else 0. */
int QUORShareDBCheckExists(PShareDb pShareDb, const char *szUpperName, int cbName, char *szNameOut, int cbNameOut);
/* The next share of a walk (start with QUORBDbCursorSetType(pShareDb->pStore,
 * QUOR_BDB_CURSOR_FIRST)); -1 with 0xB500 after the last one. */
int QUORShareDBCursorGet(PShareDb pShareDb, PShareRecord *ppShare);
/* Writes the reserved sections and every share to "/usr/quor/etc/smb.conf"; the file is
 * either its old or its new self afterwards. */
int QUORShareDBDump(PShareDb pShareDb);

/* ---- Share operations ---- */

/* Pushes the names of the kinds onto *ppList under lock_smb shared: the number pushed, or -1. */
int QUORShareEnum(PSLIBSZLIST *ppList, int kinds);

#ifdef __cplusplus
}
#endif
#endif
