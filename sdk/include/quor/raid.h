/* Storage information: RAID support, Linux md array state, and disk partitions. */
#ifndef QUOR_RAID_H
#define QUOR_RAID_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SLIB_RAID_PATH_MAX 128

/* Level codes of an array record. */
#define SLIB_RAID_LEVEL_0 1
#define SLIB_RAID_LEVEL_1 2
#define SLIB_RAID_LEVEL_5 3
#define SLIB_RAID_LEVEL_6 4
#define SLIB_RAID_LEVEL_LINEAR 5

/* Overall array status. */
#define SLIB_RAID_STATUS_NORMAL 1
#define SLIB_RAID_STATUS_DEGRADED 2
#define SLIB_RAID_STATUS_CRASHED 3

/* Member disk states. */
#define SLIB_RAID_DISK_ACTIVE 0
#define SLIB_RAID_DISK_FAULTY 1
#define SLIB_RAID_DISK_ERROR 2
#define SLIB_RAID_DISK_SPARE 3
#define SLIB_RAID_DISK_SPARE_NONE 4

/* Rebuild states. */
#define SLIB_RAID_REBUILD_NONE 0
#define SLIB_RAID_REBUILD_RUNNING 1
#define SLIB_RAID_REBUILD_PENDING 2

typedef struct _tag_SLIBRAIDDISK {
    char szPath[SLIB_RAID_PATH_MAX]; /* "/dev/" + the name after "dev-" in sysfs */
    int state;
    struct _tag_SLIBRAIDDISK *pNext;
} SLIBRAIDDISK, *PSLIBRAIDDISK;

typedef struct _tag_SLIBRAIDREBUILD {
    int state;
    int progress[2]; /* copied from the kernel's rebuild-state call */
} SLIBRAIDREBUILD;

typedef struct _tag_SLIBRAIDINFO {
    int mdNumber;
    int firstDisk; /* -1, or the letter of the first member "/dev/sdXY" minus 'a' */
    char szPath[SLIB_RAID_PATH_MAX];
    int level;
    int status;
    SLIBRAIDREBUILD rebuild;
    uint64_t cbSize;          /* bytes, from the block device */
    uint64_t cbSizeArrayInfo; /* the md array information's KiB size times 1024 */
    int raidDisks;
    PSLIBRAIDDISK pDiskList;
} SLIBRAIDINFO, *PSLIBRAIDINFO;

/* The kernel's md array information (<linux/raid/md_u.h>). */
struct mdu_array_info_s;

int SLIBConfSupportRAID(void);

int SLIBRaidInfoGet(const char *szPath, PSLIBRAIDINFO *ppInfo);
void SLIBRaidInfoFree(PSLIBRAIDINFO pInfo);
int SLIBRaidDiskListGet(const char *szPath, PSLIBRAIDDISK *ppList);
void SLIBRaidDiskListFree(PSLIBRAIDDISK pList);
int SLIBRaidRebuildStatusGet(int fd, SLIBRAIDREBUILD *pRebuild);
int SLIBRaidDecideStatus(const struct mdu_array_info_s *pArray, const SLIBRAIDDISK *pDisks, int *pStatus);

/* Sector count of partition `number` of `szDisk` ("/dev/hda" or "hda"), or -1. */
int64_t RCPartitionConfigs(int number, const char *szDisk, unsigned long *pulStart, int *pId);

#ifdef __cplusplus
}
#endif
#endif
