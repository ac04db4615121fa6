// The patch plan: which package file goes to which boot flash partition, where each partition
// lies, and how the movable partitions are laid out again when an image outgrows its place.
#pragma once

#include <stdint.h>

#include <vector>

#include "mtd/mtd.h"

#define UPDT_MAX_PARTITIONS 8

extern "C" {

// One plan row. The table ends with a row whose partition name is NULL.
typedef struct {
    const char *szPartName; // FIS name of the partition
    const char *szFileName; // image file, relative to the update directory
    uint32_t ulStart;       // flash base address
    uint32_t ulDataLen;     // bytes of the image to write (or the FIS data length)
    uint32_t ulSize;        // partition size in bytes
    int32_t nBalance;       // erase blocks the partition has minus blocks the image needs
    int32_t nDelta;         // erase blocks the partition grows (+) or shrinks (-) by
    int fNeedUpdate;        // 1: rewrite the partition and its directory entry
} UPDT_PATCH_INFO;

// Partition name to device path. The table ends with a pair whose name is NULL.
typedef struct {
    const char *szPartName;
    const char *szDevice;
} UPDT_PART_DEVICE;

// The run's plan, device table and partition count (8, or 6 for the junior class).
extern UPDT_PATCH_INFO gPatchInfo[UPDT_MAX_PARTITIONS + 1];
extern UPDT_PART_DEVICE gPartDevice[UPDT_MAX_PARTITIONS + 1];
extern int gnPartitions;

// Erase block size of the "FIS Directory" device and the flash size of the program area.
extern uint32_t gEraseBlockSize;
extern uint32_t gFlashSize;

// The built-in tables, one per hardware class.
extern const UPDT_PATCH_INFO gPatchInfoNormal[UPDT_MAX_PARTITIONS + 1];
extern const UPDT_PATCH_INFO gPatchInfoJunior[UPDT_MAX_PARTITIONS + 1];
extern const UPDT_PART_DEVICE gPartDeviceNormal[UPDT_MAX_PARTITIONS + 1];
extern const UPDT_PART_DEVICE gPartDeviceJunior[UPDT_MAX_PARTITIONS + 1];

// Copies the plan and device tables of a hardware class (junior 1, normal 0) into the run's
// tables and sets the partition count.
void UPDTSelectHardwareTables(int junior);

const char *SzUPDTGetDeviceByName(const char *szPartName);
// The index of the directory entry named szPartName (any case), or -1, logged.
int GetIdxByName(const char *szPartName, QUORFISDirectory dir);
int UPDTInitPatchInfo(QUORFISDirectory dir);
// The plan rows from the FIS entries, the erase block size and the files in the current
// directory: UPDTInitPatchInfo once the erase block size is known. 0 or -1.
int UPDTIFillPatchInfo(QUORFISDirectory dir, uint32_t ulEraseBlock);
// Fills one plan row from its directory entry and its image in the package: place, size, data
// length, whether it is written, and its balance in erase blocks of ulEraseBlock bytes. An
// image missing from the package is logged under the caller's name and line and keeps the
// entry's data length. Returns the erase blocks the row needs.
uint64_t UPDTIFillPatchRow(UPDT_PATCH_INFO *pRow, const unsigned char *pEntry, uint32_t ulEraseBlock,
                           const char *szFunc, int nLine);
int ErrUPDTAdjustPartitionSize(UPDT_PATCH_INFO *pRows, int nRows);
int HasNegativeBalance(const UPDT_PATCH_INFO *pRows, int nRows);
int IsFixedPartition(const char *szPartName);

// Refuses a directory that names a partition twice or has no entry at all: which entry the
// plan would follow, or what it would allocate, is then a guess. 0 or -1.
int ErrUPDTCheckFISDirectory(QUORFISDirectory dir);

// Logs the entry count and every entry's name, base, size and data length.
void UPDTLogFISDirectory(QUORFISDirectory dir);

// Each image the plan names is absent from the update directory or a regular file there (not a
// link, directory or FIFO) of at most cbMax bytes, and the system archive, when present, is a
// regular file too. On a RedBoot flash (fRedBoot) an image is not empty and the package carries
// no image of the FIS directory, which the run writes itself. Each image is then read once into
// memory and the digest list checked on those bytes: what the rewrite writes and compares is
// what was checked here. 0 or -1.
int ErrUPDTCheckPackageImagesFit(uint64_t cbMax, int fRedBoot);
// The same without the RedBoot rules, bounded by the largest flash of the product (MSys).
int ErrUPDTCheckPackageImages(void);

// Refuses a plan that would rewrite the boot loader or a fixed partition whose image the package
// does not carry: they are never grown, moved, erased or written on another image's behalf.
// 0 or -1.
int ErrUPDTCheckUntouchedPartitions(const UPDT_PATCH_INFO *pRows, int nRows);

// Refuses entries that wrap 32 bits, are not aligned to ulEraseBlock, lie outside
// [ullFlashStart, ullFlashEnd) or overlap one another (entries of size 0 overlap nothing). 0 or -1.
int ErrUPDTCheckFISExtents(QUORFISDirectory dir, uint32_t ulEraseBlock, uint64_t ullFlashStart, uint64_t ullFlashEnd);
// The same for a directory read from a RedBoot flash, whose bounds it takes from its entries.
int ErrUPDTCheckFISDirectoryExtents(QUORFISDirectory dir, uint32_t ulEraseBlock);

// Checks the extents after the layout: every partition the layout moved or resized must lie
// inside the program area and overlap no other partition of the directory. 0 or -1.
int ErrUPDTCheckLayout(const UPDT_PATCH_INFO *pRows, int nRows, QUORFISDirectory dir);

// Bounds of the program area, [start, end), set with the flash size.
extern uint64_t gullProgramAreaStart;
extern uint64_t gullProgramAreaEnd;
}

namespace updt {

// The bytes of the package's image file szFile as ErrUPDTCheckPackageImages read and checked
// them, or nullptr when the package carries no such image.
const std::vector<unsigned char> *PackageImage(const char *szFile);

} // namespace updt
