/* Named advisory locks on the lock files under "/tmp/lock/", counted per process. */
#ifndef QUOR_LOCK_H
#define QUOR_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_LOCK_DIR "/tmp/lock/"

/* Lock bits, one per lock file; OR several into one request. */
#define QUOR_LOCK_QUORINFO 0x800 /* "/etc/quorinfo.conf" and the settings kept in it */
#define QUOR_LOCK_PW 0x10        /* user account files and the user database */
#define QUOR_LOCK_GR 0x20        /* group files and the group database */
#define QUOR_LOCK_RC 0x80
#define QUOR_LOCK_HOST 0x100
#define QUOR_LOCK_SMB 0x40 /* share configuration and the share database */
#define QUOR_LOCK_EXPORTS 0x200
#define QUOR_LOCK_NW 0x400
#define QUOR_LOCK_APPLE 0x1000
#define QUOR_LOCK_SNMP 0x2000
#define QUOR_LOCK_WIN 0x4000
#define QUOR_LOCK_TAPEBKP 0x8000
#define QUOR_LOCK_CONNECT 0x10000
#define QUOR_LOCK_USBIDMAP 0x20000
#define QUOR_LOCK_DUSERUID 0x40000
#define QUOR_LOCK_DUSERGID 0x80000
#define QUOR_LOCK_FSTAB 0x100000
#define QUOR_LOCK_HOTSWAP 0x200000

/* The low four bits of a request carry the flock mode. */
#define QUOR_LOCK_MODE_MASK 0xF
#define QUOR_LOCK_SH 0x5 /* shared, non-blocking (LOCK_SH | LOCK_NB) */
#define QUOR_LOCK_EX 0x6 /* exclusive, non-blocking (LOCK_EX | LOCK_NB) */

/* Takes every lock of the request word (bits | mode), retrying every 50 ms for about
 * timeout seconds (0: one attempt; negative: none). 0 when all are held, else -1 with
 * 0x0400 (or the code of SLIBFileLockCheckDir) and nothing taken by this call.
 * A shared hold of this process is never upgraded: asking for it exclusively fails at once. */
int ErrSLIBFileLock(int request, int timeout);

/* Releases one acquisition of each selected lock (mode bits ignored); the last release
 * unlocks and closes. 0, or -1 (0x0500) if any release or close failed. */
int ErrSLIBFileUnlock(int bits);

/* Makes sure "/tmp/lock/" and all eighteen lock files exist. 0, or -1 with 0x0C00 (directory)
 * or 0x0900 (a lock file cannot be created). */
int SLIBFileLockCheckDir(void);

/* For a child right after fork: closes every inherited lock stream without unlocking (the
 * parent keeps its locks) and forgets all counts. 0, or -1 if a close failed. */
int SLIBFileLockCloseAll(void);

#ifdef __cplusplus
}
#endif
#endif
