/* The MTD device layer: the flash partitions "/dev/mtd0".."/dev/mtd7" and the boot loader's
 * FIS directory. Every operation opens the device by path, issues one or two control calls and
 * closes it again; failures are logged to syslog and returned as -1. */
#ifndef QUOR_MTD_H
#define QUOR_MTD_H

#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- FIS directory entry: 256 bytes on flash, every number big-endian ---- */

#define QUOR_FIS_ENTRY_SIZE 256
#define QUOR_FIS_NAME_SIZE 16

/* Byte offsets inside one 256-byte entry. */
#define QUOR_FIS_OFF_NAME 0
#define QUOR_FIS_OFF_FLASH_BASE 16
#define QUOR_FIS_OFF_MEM_BASE 20
#define QUOR_FIS_OFF_SIZE 24
#define QUOR_FIS_OFF_ENTRY_POINT 28
#define QUOR_FIS_OFF_DATA_LENGTH 32
#define QUOR_FIS_OFF_DESC_CKSUM 248
#define QUOR_FIS_OFF_FILE_CKSUM 252

/* A first name byte of 0xFF (erased flash) ends the directory. */
#define QUOR_FIS_END_MARK 0xFF

/* One entry decoded into host order. The run keeps the directory as a packed array of raw
 * 256-byte records (QUOR_FIS_ENTRY_SIZE each); these helpers read and write one record field
 * by field so that the bytes are the same on every host. */
typedef struct QUORFISEntry {
    char szName[QUOR_FIS_NAME_SIZE]; /* NUL-padded; not terminated when all 16 bytes are used */
    uint32_t ulFlashBase;
    uint32_t ulMemBase;
    uint32_t ulSize;
    uint32_t ulEntryPoint;
    uint32_t ulDataLength;
    uint32_t ulDescCksum;
    uint32_t ulFileCksum;
} QUORFISEntry;

/* Decodes the 256 bytes at pRaw. */
void QUORFISEntryDecode(const unsigned char *pRaw, QUORFISEntry *pEntry);
/* Writes all 256 bytes at pRaw: the fields big-endian, the unused bytes zero. */
void QUORFISEntryEncode(const QUORFISEntry *pEntry, unsigned char *pRaw);

/* Field access on a raw 256-byte record (pRaw points at the record's first byte). */
uint32_t QUORFISGetU32(const unsigned char *pRaw, unsigned int offset);
void QUORFISSetU32(unsigned char *pRaw, unsigned int offset, uint32_t value);

/* The name field as text: its 16 bytes and a terminator, since a name may fill the field. */
void QUORFISEntryName(const unsigned char *pRaw, char szName[QUOR_FIS_NAME_SIZE + 1]);
/* 1 when the record is the directory's end: erased flash, a first name byte of 0xFF. */
int QUORFISIsEnd(const unsigned char *pRaw);

/* The directory as the run keeps it: nEntries packed raw records, as read from the flash.
 * Passed by value; the bytes belong to whoever read them. */
typedef struct QUORFISDirectory {
    const unsigned char *pRaw;
    int nEntries;
} QUORFISDirectory;

/* The raw record i, 0 <= i < nEntries. */
const unsigned char *QUORFISDirEntry(QUORFISDirectory dir, int i);
/* The index of the entry named szName, compared without regard to case, or -1. */
int QUORFISDirFind(QUORFISDirectory dir, const char *szName);
/* The directory at the start of a flash image of cb bytes: its records up to the end record or
 * to the last whole record, whichever comes first. */
QUORFISDirectory QUORFISDirFromImage(const unsigned char *pImage, size_t cb);

/* ---- Control call arguments (passed to the kernel in host order, as C records) ---- */

/* MEMGETINFO result, 32 bytes. */
typedef struct QUORMTDInfo {
    uint8_t type;
    uint8_t pad[3];
    uint32_t flags;
    uint32_t size;      /* total size in bytes */
    uint32_t erasesize; /* erase block size in bytes */
    uint32_t writesize;
    uint32_t oobsize;
    uint32_t ecctype;
    uint32_t eccsize;
} QUORMTDInfo;

/* MEMERASE, MEMLOCK and MEMUNLOCK argument. */
typedef struct QUORMTDRegion {
    uint32_t start;
    uint32_t length;
} QUORMTDRegion;

/* Set partition geometry argument. */
typedef struct QUORMTDGeometry {
    uint32_t ulAddress; /* flash address in the processor's address space */
    uint32_t ulSize;
} QUORMTDGeometry;

/* Modify FIS entry argument, 28 bytes. */
typedef struct QUORFISEntryUpdate {
    char szName[QUOR_FIS_NAME_SIZE]; /* at most 15 characters, NUL-padded */
    uint32_t ulFlashBase;
    uint32_t ulSize;
    uint32_t ulDataLength;
} QUORFISEntryUpdate;

#define QUOR_MTD_INFO_SIZE 32
#define QUOR_MSYS_UNITS 967u
#define QUOR_MSYS_UNIT_SIZE 16384u
#define QUOR_MSYS_PARTITIONS 8
#define QUOR_MSYS_TABLE_SIZE 64 /* 8 pairs of 32-bit words: size, data length */

/* Request numbers, built with the host's own encoding (the unit's kernel is 32-bit PowerPC). */
#define QUOR_MTD_IOC_MAGIC 'M'
#define QUOR_MEMGETINFO _IOR(QUOR_MTD_IOC_MAGIC, 1, QUORMTDInfo)
#define QUOR_MEMERASE _IOW(QUOR_MTD_IOC_MAGIC, 2, QUORMTDRegion)
#define QUOR_MEMLOCK _IOW(QUOR_MTD_IOC_MAGIC, 5, QUORMTDRegion)
#define QUOR_MEMUNLOCK _IOW(QUOR_MTD_IOC_MAGIC, 6, QUORMTDRegion)
#define QUOR_MTD_SET_GEOMETRY _IOW(QUOR_MTD_IOC_MAGIC, 0x16, QUORMTDGeometry)
#define QUOR_MTD_MODIFY_FIS_ENTRY _IOW(QUOR_MTD_IOC_MAGIC, 0x17, QUORFISEntryUpdate)
/* The MSys calls: the unit's driver encodes a 32-bit argument for all three, although the
 * table read fills 64 bytes, the partition call reads 32 bytes and the format call takes the
 * unit count by value. */
#define QUOR_MSYS_FORMAT _IOW(QUOR_MTD_IOC_MAGIC, 0x18, uint32_t)
#define QUOR_MSYS_PARTITION _IOW(QUOR_MTD_IOC_MAGIC, 0x19, uint32_t)
#define QUOR_MSYS_GET_TABLE _IOR(QUOR_MTD_IOC_MAGIC, 0x1A, uint32_t)

/* ---- Operations ---- */

/* Fills pBuf (cbBuf >= 32 bytes, cleared first) with MEMGETINFO. 0 or -1. */
int QUORMTDGetDeviceInfo(const char *szDev, void *pBuf, int cbBuf);

/* Reads the FIS directory from the "FIS Directory" device. With pBuf NULL and cbBuf 0 it
 * counts; otherwise it copies the 256-byte records into pBuf (cbBuf bytes). *pcbUsed gets
 * entries x 256. Returns the number of entries, or -1. */
int QUORMTDGetPartitionInfo(const char *szDev, void *pBuf, int cbBuf, int *pcbUsed);

/* Erases, locks, unlocks the whole device. 0 or -1. */
int QUORMTDErasePartition(const char *szDev);
int QUORMTDLockPartition(const char *szDev);
int QUORMTDUnlockPartition(const char *szDev);
/* Erases ulLength bytes of the device from ulOffset: whole erase blocks, inside the device,
 * in one call. 0 or -1. */
int QUORMTDEraseRegion(const char *szDev, uint32_t ulOffset, uint32_t ulLength);
/* Lock 1 locks; any other value unlocks. 0 or -1. */
int QUORMTDILock(const char *szDev, int lock);

/* Asks the flash driver to move or resize the partition behind szDev. 0 or -1. */
int QUORMTDModifyPartitionSize(const char *szDev, uint32_t ulAddress, uint32_t ulSize);

/* Asks the flash driver, on the "FIS Directory" device, to rewrite the entry of that name. */
int QUORMTDModifyFISEntry(const char *szDev, const QUORFISEntryUpdate *pUpdate);

/* ---- Partition contents ----
 * The images are read and written through these four, never with the system calls directly, so
 * that the whole layer can be put over another flash (the tests' in-process flash model). They
 * behave as open, read, write and close on the device; nothing is logged. */
/* Opens szDev with these open flags (O_RDONLY, O_WRONLY); a handle >= 0, or -1 with errno. */
int QUORMTDOpen(const char *szDev, int flags);
ssize_t QUORMTDRead(int handle, void *pBuf, size_t cb);
ssize_t QUORMTDWrite(int handle, const void *pBuf, size_t cb);
/* 0, or -1 when the driver reports a failed program of the last writes. */
int QUORMTDClose(int handle);

/* The MSys driver calls, on the MSys device ("/dev/mtd0"). Unlike the calls above they log
 * nothing: the MSys route names the step that failed in its own messages. Each returns 0, -1
 * when the device cannot be opened, -2 when the driver refuses the (first) call; errno tells
 * why. */
/* Reads the partition table: 8 pairs of 32-bit words (size, data length) into pulTable. */
int QUORMTDMSysGetTable(const char *szDev, uint32_t pulTable[2 * QUOR_MSYS_PARTITIONS]);
/* Formats the whole flash as ulUnits units, then splits it into partitions of these unit
 * counts; the two calls go to the driver on one opening of the device. -3 when the format
 * passed and the split was refused. */
int QUORMTDMSysFormat(const char *szDev, uint32_t ulUnits, const uint32_t pulCounts[QUOR_MSYS_PARTITIONS]);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define QUOR_MTD_STATIC_ASSERT static_assert
#else
#define QUOR_MTD_STATIC_ASSERT _Static_assert
#endif
QUOR_MTD_STATIC_ASSERT(sizeof(QUORMTDInfo) == 32, "MEMGETINFO record is 32 bytes");
QUOR_MTD_STATIC_ASSERT(sizeof(QUORMTDRegion) == 8, "erase region is 8 bytes");
QUOR_MTD_STATIC_ASSERT(sizeof(QUORMTDGeometry) == 8, "geometry record is 8 bytes");
QUOR_MTD_STATIC_ASSERT(sizeof(QUORFISEntryUpdate) == 28, "FIS entry update record is 28 bytes");
#if defined(__powerpc__) && !defined(__powerpc64__)
QUOR_MTD_STATIC_ASSERT(QUOR_MEMGETINFO == 0x40204D01u, "MEMGETINFO");
QUOR_MTD_STATIC_ASSERT(QUOR_MEMERASE == 0x80084D02u, "MEMERASE");
QUOR_MTD_STATIC_ASSERT(QUOR_MEMLOCK == 0x80084D05u, "MEMLOCK");
QUOR_MTD_STATIC_ASSERT(QUOR_MEMUNLOCK == 0x80084D06u, "MEMUNLOCK");
QUOR_MTD_STATIC_ASSERT(QUOR_MTD_SET_GEOMETRY == 0x80084D16u, "set partition geometry");
QUOR_MTD_STATIC_ASSERT(QUOR_MTD_MODIFY_FIS_ENTRY == 0x801C4D17u, "modify FIS entry");
QUOR_MTD_STATIC_ASSERT(QUOR_MSYS_FORMAT == 0x80044D18u, "MSys format");
QUOR_MTD_STATIC_ASSERT(QUOR_MSYS_PARTITION == 0x80044D19u, "MSys partition");
QUOR_MTD_STATIC_ASSERT(QUOR_MSYS_GET_TABLE == 0x40044D1Au, "MSys partition table");
#endif

#endif
