/* Groups: the keyed cache of "/etc/group" and "/etc/group_desc" under "/tmp/.db.group", one
 * group read, written or deleted by name, the write-back to the two plain files, and the
 * public operations that read, add, change and rename groups under the account locks. */
#ifndef QUOR_GROUP_H
#define QUOR_GROUP_H

#include <grp.h>

#include <quor/bdb.h>
#include <quor/list.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_GROUP_FILE "/etc/group"
#define QUOR_GROUP_DESC_FILE "/etc/group_desc"
#define QUOR_DOMAIN_GROUP_FILE "/usr/quor/etc/private/domain_group"

#define QUOR_GROUP_DB_PREFIX "/tmp/.db.group"
#define QUOR_GROUP_DB_TMP_PREFIX "/tmp/.db.group.tmp"

/* The gid index record of the gid store (12-byte key, no NUL) and its line in "/etc/group". */
#define QUOR_GROUP_KEY_CURRENT_GID "#CURRENT_GID"
#define QUOR_GROUP_KEY_CURRENT_GID_LEN 12
#define QUOR_GROUP_GID_INDEX "_@GID__INDEX@_"

/* Automatic group ids come from this range; groups up to 65535 are system groups, never
 * deleted or renamed. */
#define QUOR_GROUP_GID_MIN 65536
#define QUOR_GROUP_GID_MAX 95536
#define QUOR_GROUP_SYSTEM_GID_MAX 65535

/* Size of the buffers that hold an upper-cased group name. */
#define QUOR_GROUP_NAME_UPPER_SIZE 128
/* Longest local group name, in characters. */
#define QUOR_GROUP_NAME_MAX_CHARS 15

#define QUOR_GROUP_TYPE_LOCAL 1
#define QUOR_GROUP_TYPE_DOMAIN 2

/* Operations of QUORSmmspGroupSet. */
#define QUOR_SMMSP_ADD 1
#define QUOR_SMMSP_RENAME 2
#define QUOR_SMMSP_REMOVE 3

/* One group in one heap block: this header, the NULL-terminated member array, then the
 * strings. Freed with one free(). */
typedef struct _tag_GroupRecord {
    char *szName; /* as stored; a backslash makes it a domain group */
    int gid;
    char **ppMembers; /* member user names, NULL-terminated */
    int type;         /* QUOR_GROUP_TYPE_* from the name */
    int cbSize;       /* allocated size of the block */
} GroupRecord, *PGroupRecord;

/* The three stores of the group database, in this order. */
typedef struct _tag_GroupDb {
    RecordStore *pGRPName; /* upper-cased name -> group line */
    RecordStore *pGRPGID;  /* "%06d" gid -> upper-cased name (duplicates) */
    RecordStore *pGRPDesc; /* upper-cased name -> description line */
} GroupDb, *PGroupDb;

/* ---- Records and names ---- */

/* Fills *ppGroup (NULL or a block to reuse and grow). Empty members and "nobody" are left
 * out; no argument may point into the block being reused (0x0D00). 0 or -1. */
int QUORGroupAlloc2(PGroupRecord *ppGroup, const char *szName, int gid, const char *const *rgszMembers);
/* 1 when szName may name a local group, else 0. */
int QUORGroupNameIsValid(const char *szName);
/* The C library's form of a record: pointers into pGroup, the password "x". */
int QUORGroupToUnixGroup(const GroupRecord *pGroup, struct group *pUnix);

/* ---- The group database (callers hold the account locks) ---- */

PGroupDb QUORGroupDBOpen(void);
/* 1 when the set had to be built, 0 when opened, -1. Replaces what *ppGroupDb held. */
int QUORGroupDBOpenFile(PGroupDb *ppGroupDb, const char *szPrefix);
void QUORGroupDBClose(PGroupDb pGroupDb);
/* 0 fresh, 1 rebuilt or reopened, -1. */
int QUORGroupDBCheckAndRebuild(PGroupDb *ppGroupDb);
int QUORGroupDBRebuild(void);
/* Fills the empty stores of pGroupDb from the plain files. */
int QUORGroupDBBuild(PGroupDb pGroupDb);
/* Names are upper-cased by the caller; lengths count the NUL. */
int QUORGroupDBSet(PGroupDb pGroupDb, const char *szOldName, int cbOldName, PGroupRecord pGroup);
int QUORGroupDBDelete(PGroupDb pGroupDb, const char *szName, int cbName);
/* 1 when the name has a record (its stored name copied to szNameOut when given), else 0. */
int QUORGroupDBCheckExists(PGroupDb pGroupDb, const char *szName, int cbName, char *szNameOut, int cbNameOut);
/* The next group of the kinds (bit 1 local, bit 2 domain); withSystem 0 passes over groups
 * with a gid up to 65535 except "users". -1 with 0xB500 after the last one. Start the walk
 * with QUORBDbCursorSetType(pGroupDb->pGRPName, QUOR_BDB_CURSOR_FIRST). */
int QUORGroupDBGetByCursor(PGroupDb pGroupDb, PGroupRecord *ppGroup, int kinds, int withSystem);
/* Writes every local group back to "/etc/group" and "/etc/group_desc"; each file is either
 * its old or its new self afterwards. */
int QUORGroupDBDump(PGroupDb pGroupDb);
/* The group line of pUnix (members normalised) into *ppBuf: its length with NUL, or -1. */
int QUORGroupDBPackFromUnix(const struct group *pUnix, char **ppBuf, int *pcbBuf);
/* A stored group line into *ppGroup. */
int QUORGroupDBUnpack(const char *szLine, PGroupRecord *ppGroup);
/* The next free gid of the allocation range; the caller holds lock_gr. */
int QUORGroupGetFreeGid(PGroupDb pGroupDb);

/* ---- Group operations (take the account locks themselves) ---- */

int QUORGroupGet(const char *szName, PGroupRecord *ppGroup);
/* Adds (szOldName NULL) or updates / renames one group; gid -1 allocates one. */
int QUORGroupSet(const char *szOldName, PGroupRecord pGroup);
/* Pushes the member names onto *ppList. */
int QUORGroupListMember(const char *szName, PSLIBSZLIST *ppList);
/* Adds (1), renames (2) or removes (3) a member of the "smmsp" group. */
int QUORSmmspGroupSet(const char *szOldName, const char *szNewName, int op);
/* Turns "@old" into "@new" in every share user list; the caller holds lock_smb. */
int QUORGroupRenameInShares(const char *szOldName, const char *szNewName);

#ifdef __cplusplus
}
#endif
#endif
