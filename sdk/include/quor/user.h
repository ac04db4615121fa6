/* User accounts: the keyed cache of the four plain account files under "/tmp/.db.user", one
 * user read, written or deleted by name, the write-back to the plain files, and the public
 * operations that read, list, add, change and rename users under the account locks. */
#ifndef QUOR_USER_H
#define QUOR_USER_H

#include <pwd.h>
#include <shadow.h>

#include <quor/bdb.h>
#include <quor/list.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_PASSWD_FILE "/etc/passwd"
#define QUOR_SHADOW_FILE "/etc/shadow"
#define QUOR_USER_CONF_FILE "/etc/quoruser.conf"
#define QUOR_SMBPASSWD_FILE "/usr/quor/etc/private/smbpasswd"
#define QUOR_DOMAIN_USER_FILE "/usr/quor/etc/private/domain_user"
#define QUOR_SMB_CONF_FILE "/usr/quor/etc/smb.conf"
#define QUOR_HOMES_ROOT "/var/services/homes"
#define QUOR_AFPD_CONF "/usr/quor/etc/afpd.conf"

#define QUOR_USER_DB_PREFIX "/tmp/.db.user"
#define QUOR_USER_DB_TMP_PREFIX "/tmp/.db.user.tmp"

/* The uid index record of the uid store (12-byte key, no NUL) and its line in the user
 * settings file. */
#define QUOR_USER_KEY_CURRENT_UID "#CURRENT_UID"
#define QUOR_USER_KEY_CURRENT_UID_LEN 12
#define QUOR_USER_UID_INDEX "_@UID__INDEX@_"

/* Automatic user ids come from this range. Accounts up to 1024 (1025 with guest support)
 * are system accounts: never deleted or renamed, only updated in place. */
#define QUOR_USER_UID_MIN 1024
#define QUOR_USER_UID_MAX 3072

/* Size of the buffers that hold an upper-cased user name. */
#define QUOR_USER_NAME_UPPER_SIZE 492
/* Longest local user name, in characters. */
#define QUOR_USER_NAME_MAX_CHARS 64

#define QUOR_USER_TYPE_LOCAL 1
#define QUOR_USER_TYPE_DOMAIN 2

/* Kinds of QUORUserEnum and QUORUserTotalNum. */
#define QUOR_USER_ENUM_LOCAL 1
#define QUOR_USER_ENUM_DOMAIN 2
#define QUOR_USER_ENUM_DOMAIN_USED 4

/* One user in one heap block: this header, then the six strings it points to. Freed with
 * one free(). */
typedef struct _tag_UserRecord {
    char *szName;   /* as stored; a backslash makes it a domain account */
    char *szPasswd; /* read: the hash; written: a new plain password or the hash read */
    int uid;
    int gid;
    char *szDescription; /* plain text, colons allowed */
    char *szHomeDir;
    char *szShell;
    int expireDay; /* days since 1970-01-01; negative: never */
    int cannotChangePasswd;
    char *szMail;
    int type; /* QUOR_USER_TYPE_* from the name */
    int privilege;
    int cbSize; /* allocated size of the block */
} UserRecord, *PUserRecord;

/* The five stores of the user database, in this order. */
typedef struct _tag_UserDb {
    RecordStore *pPWDName;    /* upper-cased name -> passwd line */
    RecordStore *pPWDUID;     /* "%06d" uid -> upper-cased name (duplicates) */
    RecordStore *pPWDSMB;     /* upper-cased name -> SMB password line */
    RecordStore *pPWDQuorser; /* upper-cased name -> user settings line */
    RecordStore *pPWDShadow;  /* upper-cased name -> shadow line */
} UserDb, *PUserDb;

/* One local user of QUORLocalUserInfoEnum; each node and its name are separate heap blocks. */
typedef struct _tag_LocalUserInfo {
    int uid;
    int gid;
    char *szName;
    struct _tag_LocalUserInfo *next;
} LocalUserInfo, *PLocalUserInfo;

/* ---- Records and names ---- */

/* Fills *ppUser (NULL or a block to reuse and grow). Strings NULL become empty; none may point
 * into the block being reused. 0 or -1. */
int QUORUserAlloc(PUserRecord *ppUser, const char *szName, const char *szPasswd, int uid, int gid,
                  const char *szDescription, const char *szHomeDir, const char *szShell, int expireDay,
                  int cannotChangePasswd, const char *szMail, int privilege);
/* 1 when szName may name a local user, else 0. */
int QUORUserNameIsValid(const char *szName);
/* 1 when szPasswd holds an MD5-crypt hash ("$1$" followed by more than nine characters). */
int QUORUserIsPasswdMD5Encrypt(const char *szPasswd);
/* MD5-crypt of szPasswd. An empty salt draws a fresh random one; a salt that is an MD5-crypt
 * hash is used as it is, another gets "$1$" in front. The result lives until the next call of
 * the thread. NULL on failure. */
const char *SzSDKIWrapMD5Encrypt(const char *szPasswd, const char *szSalt);

/* ---- The user database (callers hold the account locks) ---- */

PUserDb QUORUserDBOpen(void);
/* 1 when the set had to be built, 0 when opened, -1. Replaces what *ppUserDb held. */
int QUORUserDBOpenFile(PUserDb *ppUserDb, const char *szPrefix);
void QUORUserDBClose(PUserDb pUserDb);
/* 0 fresh, 1 rebuilt or reopened, -1. */
int QUORUserDBCheckAndRebuild(PUserDb *ppUserDb);
int QUORUserDBRebuild(void);
/* Fills the empty stores of pUserDb from the plain files. */
int QUORUserDBBuild(PUserDb pUserDb);
/* Names are upper-cased by the caller. */
int QUORUserDBGet(PUserDb pUserDb, const char *szName, PUserRecord *ppUser);
int QUORUserDBSet(PUserDb pUserDb, const char *szOldName, int cbOldName, PUserRecord pUser);
int QUORUserDBDelete(PUserDb pUserDb, const char *szName);
/* 1 when the name has a record (its stored name copied to szNameOut when given), else 0. */
int QUORUserDBCheckExists(PUserDb pUserDb, const char *szName, int cbName, char *szNameOut, int cbNameOut);
/* The passwd line of pUser into *ppBuf (grown as needed): its length with NUL, or -1. */
int QUORUserDBPack(const UserRecord *pUser, char **ppBuf, int *pcbBuf);
/* Parse a stored line in place (the fields point into szLine). 0 or -1 (0x4000). */
int QUORUserDBUnpackPasswd(char *szLine, struct passwd *pPasswd);
int QUORUserDBUnpackShadow(char *szLine, struct spwd *pShadow);
/* Writes every local user back to "/etc/passwd", "/etc/shadow", "/etc/quoruser.conf" and the
 * SMB password file; each file is either its old or its new self afterwards. */
int QUORUserDBDump(PUserDb pUserDb);

/* The domain of "/usr/quor/etc/smb.conf" [global] into szDomain; *pIsDomain 1 for a domain
 * member; *pSambaRunning (when given) 1 when the SMB service is on. 0 or -1. */
int QUORWinsQuery1(char *szDomain, int cbDomain, int *pIsDomain, int *pSambaRunning);

/* ---- User operations (take the account locks themselves) ---- */

int QUORUserGet(const char *szName, PUserRecord *ppUser);
/* cbLm and cbNt must be 33. */
int QUORUserGetSmbPasswd(const char *szName, char *szLmHex, int cbLm, char *szNtHex, int cbNt);
int QUORUserGetByUid(int uid, PUserRecord *ppUser);
/* The listed local users: the number of nodes, or -1. */
int QUORLocalUserInfoEnum(PLocalUserInfo *ppHead);
void QUORLocalUserInfoFree(PLocalUserInfo *ppHead);
/* Pushes the names of the kinds (QUOR_USER_ENUM_*) onto *ppList: the number pushed, or -1. */
int QUORUserEnum(PSLIBSZLIST *ppList, int kinds);
int QUORUserTotalNum(int kinds);
/* Adds (szOldName NULL) or updates / renames one user. */
int QUORUserSet(const char *szOldName, PUserRecord pUser);
/* rgszOldNames[i] NULL adds users[i]; otherwise updates or renames that account. */
int QUORUserSetList(const char *const *rgszOldNames, PUserRecord *rgpUsers, int count);
/* Stores ready-made hashes: rgszHash crypt strings, rgszLmHex and rgszNtHex 32 hex digits. */
int QUORUserSetPasswd(PUserRecord *rgpUsers, const char *const *rgszHash, const char *const *rgszLmHex,
                      const char *const *rgszNtHex, int count);
/* The next free uid of the allocation range; the caller holds lock_pw. */
int QUORUserGetFreeUid(PUserDb pUserDb);

#ifdef __cplusplus
}
#endif
#endif
