/* The auto-block list: client addresses blocked after too many failed logins, kept in the
 * binary file "/etc/quorIPs.deny" that the network services read, and the policy keys of
 * "/etc/quorinfo.conf". */
#ifndef QUOR_AUTOBLOCK_H
#define QUOR_AUTOBLOCK_H

#include <netinet/in.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_AUTOBLOCK_FILE "/etc/quorIPs.deny"

/* The policy. */
typedef struct _tag_AutoBlockConf {
    int attempts;   /* "autoblock_attempts": failed logins that trigger a block */
    int attemptMin; /* "autoblock_attempt_min": minutes in which they must fall */
    int expireDay;  /* "autoblock_expriedday": days until a block lapses; 0 never */
    int notify;     /* "autoblock_notify": 1 for "yes" */
} AutoBlockConf;

/* One 8-byte entry of the list, decoded: the time of the block (seconds since 1970, an
 * unsigned 32-bit count) and the address as inet_aton stores it (network byte order). An
 * entry whose time or address is 0 is empty. */
typedef struct _tag_AutoBlockEntry {
    uint32_t time;
    uint32_t addr;
} AutoBlockEntry;

/* Per-entry action of the scan type AUTOBLOCK_SCAN_CALLBACK: 1 ends the scan with result 1,
 * 2 marks a duplicate, -1 fails the scan, anything else goes on. */
typedef int (*AutoBlockEntryAction)(const AutoBlockEntry *pEntry, int fdOut, const struct in_addr *pAddr);

#define AUTOBLOCK_SCAN_CALLBACK 0    /* call the callback */
#define AUTOBLOCK_SCAN_COPY 1        /* write entries of other addresses to fdOut; note the address */
#define AUTOBLOCK_SCAN_COPY_EXCEPT 2 /* write entries whose address is not in the list pAddr (ends with 0) */
#define AUTOBLOCK_SCAN_CLEAR 3       /* zero the entries of the address in place (writable shared map) */
#define AUTOBLOCK_SCAN_FIND 4        /* 1 at the first entry of the address */

/* Scan parameters. prot, flags, lockMode and openFlags take the values of mmap, flock and
 * open (PROT_READ 1, MAP_SHARED 1, LOCK_EX|LOCK_NB 6, O_RDONLY 0). */
typedef struct _tag_AutoBlockMmapParam {
    int prot;
    int flags;
    int type;
    int lockMode;
    int openFlags;
    int size;   /* bytes to scan, above 0; no more than the file holds once it is locked */
    int start;  /* entries ending at or before this offset are skipped */
    int now;    /* the time of the lapse test, taken as unsigned */
    int expire; /* seconds a block lasts, taken as unsigned; 0 never lapses */
    const char *path;
    AutoBlockEntryAction callback;
} AutoBlockMmapParam;

int QUORAutoBlockConfGet(AutoBlockConf *pConf);
/* Writes the fields that changed and tells the FTP daemon. 0, or -1. */
int QUORAutoBlockConfSet(const AutoBlockConf *pConf);
/* Blocks an address (a dotted quad, not 0.0.0.0) from now on, dropping lapsed, empty and
 * older entries of it; records an event and sends the notification for an address not
 * listed before.
 * 0, or -1 (0x0D00 no text, 0x1000 not an address, 0x0900 the new list cannot be made). */
int QUORAutoBlockIPAdd(const char *szIP);

/* Walks the live entries of the list in windows of at most 64 KiB. -1 on error; type COPY: 1
 * when no entry had the address, 0 when one had; FIND: 1 when found; otherwise 0 (or 1 when
 * a callback ended the scan). */
int AutoBlockIMmapProcess(const AutoBlockMmapParam *pParam, int fdOut, const struct in_addr *pAddr);
/* Opens and flocks the list, 30 tries a second apart. The descriptor, or -1 (0x0D00, 0x0700
 * missing file, 0x0400 still locked or unopenable after the last try). */
int AutoBlockFileOpen(const char *szPath, int flags, int lockMode);
void AutoBlockFileClose(int fd);
/* The event of a new block and, when the policy says so, the notification mail. */
void AutoBlockAddNotify(const char *szIP, uint32_t blockTime, const AutoBlockConf *pConf);
/* Tells the FTP daemon to read the list again. 0, or -1 when no daemon could be told. */
int AutoBlockServicesHup(void);

#ifdef __cplusplus
}
#endif
#endif
