/* Backup sets, the rsync daemon's network-backup accounts, and the one-line Base64 codec used
 * for the secret part of those accounts. */
#ifndef QUOR_BACKUP_H
#define QUOR_BACKUP_H

#include <quor/hash.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- Backup sets --- */

#define BACKUP_TYPE_NETBKP 0
#define BACKUP_TYPE_LOCALBKP 1

#define QUOR_NETBKP_CONF "/etc/quornetbkp.conf"
#define QUOR_LOCALBKP_CONF "/etc/quorlocalbkp.conf"

/* Longest set name a header carries. */
#define QUOR_BKPSET_NAME_MAX 194

/* Local backup destination types ("dest_type"): "internal", "usb", "esata", "usbbkp",
 * "esatabkp"; -1 for an absent or unknown text. */
#define LOCALBKP_DEST_UNKNOWN (-1)
#define LOCALBKP_DEST_INTERNAL 0
#define LOCALBKP_DEST_USB 1
#define LOCALBKP_DEST_ESATA 2
#define LOCALBKP_DEST_USBBKP 3
#define LOCALBKP_DEST_ESATABKP 4

/* One network backup set: one heap block, each string a heap block of its own. The key of
 * each field in the file is given beside it. */
typedef struct _tag_NetBkpSet {
    int lastBkpStatus;   /* "last_bkp_status", -1 when absent */
    int ssh;             /* "ssh", 0 */
    int blockBkp;        /* "blockbkp", 0 */
    int incrBkp;         /* "incrbkp", 0 */
    int serverType;      /* "server_type", 1 */
    char *szName;        /* the section name */
    char *szServer;      /* "bkp_server" */
    char *szServerIP;    /* "bkp_ip" */
    char *szAuthUser;    /* "bkp_auth_user" */
    char *szServerPass;  /* "server_pass" */
    char *szLastBkpTime; /* "last_bkp_time" */
    char *szModule;      /* "bkp_module" */
    char *szServerPass2; /* "server_pass2" */
    char *szShares;      /* "bkp_shares" */
    char *szApps;        /* "bkp_apps" */
} NetBkpSet, *PNetBkpSet;

/* One local backup set, allocated like NetBkpSet. */
typedef struct _tag_LocalBkpSet {
    int destType;          /* "dest_type" as LOCALBKP_DEST_* */
    int incrBkp;           /* "incrbkp", 0 */
    char *szName;          /* the section name */
    char *szDestId;        /* "dest_id" */
    char *szDestShare;     /* "dest_share" */
    char *szShares;        /* "bkp_shares" */
    char *szApps;          /* "bkp_apps" */
    char *szLastBkpTime;   /* "last_bkp_time" */
    char *szLastBkpResult; /* "last_bkp_result" */
} LocalBkpSet, *PLocalBkpSet;

/* Number of section header lines of a file; 0 when it does not exist; -1 on error. */
int QUORBackupConfSectionCount(const char *szFile);

/* Reads every set of one kind. *prgSets receives an array of that many record pointers
 * (NetBkpSet * or LocalBkpSet * by kind), or NULL when there is none. Returns the number of
 * sets, or -1 (no array). Free with QUORBackupConfFreeAll. */
int QUORBackupConfGetAll(int type, void ***prgSets);

/* A record built from a set name and its key/value pairs (absent keys take their defaults).
 * NULL on error (0x0D00 bad parameter, 0x0200 out of memory). */
NetBkpSet *QUORNetBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash);
LocalBkpSet *QUORLocalBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash);

/* Writes one set. With szOldName naming an existing section, that section is replaced by the
 * record (renamed to the record's name; keys the record does not know are kept); otherwise the
 * set is added (failing when a section of its name exists). 0 or -1. The record stays the
 * caller's. */
int QUORNetBkpConfSetOne(const char *szOldName, const NetBkpSet *pSet);
int QUORLocalBkpConfSetOne(const char *szOldName, const LocalBkpSet *pSet);

/* Frees count records of the kind and the array. */
void QUORBackupConfFreeAll(void **rgSets, int count, int type);
void QUORNetBkpConfArrayFree(void **rgSets, int count);
void QUORLocalBkpConfArrayFree(void **rgSets, int count);

/* --- Network-backup accounts of the rsync daemon --- */

#define QUOR_RSYNCD_SECRETS "/etc/rsyncd.secrets"
#define QUOR_RSYNCD_CONF "/etc/rsyncd.conf"
#define QUOR_RSYNCD_SCRIPT "/usr/quor/etc/rc.d/S84rsyncd.sh"

/* Operations of QUORNetBackupSetServerPasswd and NetBackupSetAuthUser. */
#define NETBKP_OP_ADD 1
#define NETBKP_OP_MODIFY 2
#define NETBKP_OP_DELETE 3

/* The stored form of a backup password: crypt() with the fixed salt "wemz" (traditional DES,
 * 13 characters), cut to cbOut. 0 or -1. */
int QUORNetBkpCryptPass(const char *szPass, char *szOut, int cbOut);

/* The password text stored in "/etc/rsyncd.secrets" for an appliance account ("admin" is the
 * rsync account "root"). 0 or -1. */
int QUORNetBackupGetServerPasswd(const char *szName, char *szOut, int cbOut);

/* Adds, renames or re-keys, or deletes an rsync account ("admin" is "root") in the
 * "auth users" line of "/etc/rsyncd.conf" and in "/etc/rsyncd.secrets", with the rsync daemon
 * stopped around the change and started again afterwards. 0 or -1. */
int QUORNetBackupSetServerPasswd(const char *szOldName, const char *szNewName, const char *szPass, int op);

/* The "auth users" line of "/etc/rsyncd.conf". 0 or -1. */
int NetBackupSetAuthUser(const char *szOldName, const char *szNewName, int op);

/* Sets the line "new:text" of "/etc/rsyncd.secrets", in place of the old account's line when
 * there is one; the file is kept at mode 0640, owner 0, group 25. 0 or -1. */
int NetBackupSetRsyncdSecrets(const char *szOldName, const char *szNewName, const char *szText);

/* Deletes an account's line from "/etc/rsyncd.secrets" (none is success). 0 or -1. */
int NetBackupDelSecret(const char *szName);

/* 1 for "root", "admin" and "rsync" (any case), else 0. */
int NetBackupIsBackupAccount(const char *szName);

/* --- Base64 --- */

/* Encodes cbData bytes of pData as one line of standard Base64 with "=" padding, stopping
 * early before a group of three whose first byte is zero (so a text passed with its
 * terminator, or a whole buffer, ends at the text). The result lives in one 2048-byte buffer
 * shared by all calls and is valid until the next call; at most 1533 input bytes fit. NULL
 * when pData is NULL. */
const char *SzBase64EncodeOneLine(const void *pData, int cbData);

/* Decodes cbText characters of standard Base64 into pOut while *pcbOut bytes of room last;
 * *pcbOut then holds the number of bytes written. 1 when the whole text is valid Base64 (an
 * empty text is), else 0. */
int SLIBBase64Decode(const char *szText, int cbText, void *pOut, int *pcbOut);

#ifdef __cplusplus
}
#endif
#endif
