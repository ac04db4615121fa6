// The patch plan: which package file goes to which boot flash partition, where each partition
// lies, and how the movable partitions are laid out again when an image outgrows its place.
#pragma once

#include <stddef.h>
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

// The built-in tables, one per hardware class.
extern const UPDT_PATCH_INFO gPatchInfoNormal[UPDT_MAX_PARTITIONS + 1];
extern const UPDT_PATCH_INFO gPatchInfoJunior[UPDT_MAX_PARTITIONS + 1];
extern const UPDT_PART_DEVICE gPartDeviceNormal[UPDT_MAX_PARTITIONS + 1];
extern const UPDT_PART_DEVICE gPartDeviceJunior[UPDT_MAX_PARTITIONS + 1];

// What the plan is made from: nothing else is read.
typedef struct {
    QUORFISDirectory dir;  // the FIS directory as read from the flash
    uint32_t ulEraseBlock; // erase size of the "FIS Directory" device
    int fJunior;           // hardware class: 1 junior (6 rows), 0 normal (8 rows)
    // Per built-in row: the package's image size, or -1 when the package has no such file.
    int64_t llImageSize[UPDT_MAX_PARTITIONS];
} UPDT_PLAN_INPUT;

// The patch plan: its rows (ended by a row without a name), the device of each partition, the
// erase block and the program area [ullAreaStart, ullAreaEnd) of ulFlashSize bytes.
typedef struct {
    UPDT_PATCH_INFO rows[UPDT_MAX_PARTITIONS + 1];
    int nRows;
    uint32_t ulEraseBlock, ulFlashSize;
    uint64_t ullAreaStart, ullAreaEnd;
    const UPDT_PART_DEVICE *pDevices; // ends with a pair whose name is NULL
    int64_t llImageSize[UPDT_MAX_PARTITIONS + 1]; // per row, as in UPDT_PLAN_INPUT
} UPDT_PLAN;

// The plan of a hardware class before anything is known of the flash: the built-in rows and
// devices, no image.
void UPDTPlanSelectTables(UPDT_PLAN *pPlan, int fJunior);

// The whole plan, from the directory's checks to the layout: 0 with *out filled; otherwise the
// run error the run ends with at that point (18 for the directory, 19 for the rows, 20 for the
// layout), logged as the run logs it.
int UPDTComputePlan(const UPDT_PLAN_INPUT *in, UPDT_PLAN *out);

// The FIS directory the run leaves on the flash once it has carried out the plan: dir with the
// entry of each rewritten row moved and resized, in pOut (cbOut bytes, at least the directory's
// entries). 0 or -1.
int UPDTPlanDirectory(const UPDT_PLAN *plan, QUORFISDirectory dir, unsigned char *pOut, size_t cbOut);
// The record the run hands the flash driver for row i of the plan, whose entry is named
// szEntryName in the directory: what UPDTPlanDirectory applies.
void UPDTPlanEntryUpdate(const UPDT_PLAN *plan, int i, const char *szEntryName, QUORFISEntryUpdate *pUpdate);

// The device of a partition of the plan, or NULL (logged).
const char *SzUPDTPlanDevice(const UPDT_PLAN *plan, const char *szPartName);

const char *SzUPDTGetDeviceByName(const char *szPartName);
// The index of the directory entry named szPartName (any case), or -1, logged.
int GetIdxByName(const char *szPartName, QUORFISDirectory dir);
// The run's plan from the directory, the "FIS Directory" device and the package's images.
int UPDTInitPatchInfo(QUORFISDirectory dir);
// Fills one plan row from its directory entry and the size of its image in the package (-1
// for none): place, size, data length, whether it is written, and its balance in erase blocks
// of ulEraseBlock bytes. An image missing from the package is logged under the caller's name
// and line and keeps the entry's data length. Returns the erase blocks the row needs.
uint64_t UPDTIFillPatchRow(UPDT_PATCH_INFO *pRow, const unsigned char *pEntry, int64_t llImageSize,
                           uint32_t ulEraseBlock, const char *szFunc, int nLine);
// The layout in erase blocks of gEraseBlockSize bytes.
int ErrUPDTAdjustPartitionSize(UPDT_PATCH_INFO *pRows, int nRows);
// The same in erase blocks of ulEraseBlock bytes.
int ErrUPDTIAdjustPartitionSize(UPDT_PATCH_INFO *pRows, int nRows, uint32_t ulEraseBlock);
int HasNegativeBalance(const UPDT_PATCH_INFO *pRows, int nRows);
int IsFixedPartition(const char *szPartName);

// Refuses a directory that names a partition twice or has no entry at all: which entry the
// plan would follow, or what it would allocate, is then a guess. 0 or -1.
int ErrUPDTCheckFISDirectory(QUORFISDirectory dir);

// Logs the entry count and every entry's name, base, size and data length.
void UPDTLogFISDirectory(QUORFISDirectory dir);

// Each image of pRows is absent from the update directory or a regular file there (not a
// link, directory or FIFO) of at most cbMax bytes, and the system archive, when present, is a
// regular file too. On a RedBoot flash (fRedBoot) an image is not empty and the package carries
// no image of the FIS directory, which the run writes itself. Each image is then read once into
// memory and the digest list checked on those bytes: what the rewrite writes and compares is
// what was checked here. 0 or -1.
int ErrUPDTCheckPackageImagesFit(const UPDT_PATCH_INFO *pRows, uint64_t cbMax, int fRedBoot);
// The same without the RedBoot rules, bounded by the largest flash of the product (MSys).
int ErrUPDTCheckPackageImages(const UPDT_PATCH_INFO *pRows);
// The rules of ErrUPDTCheckPackageImagesFit on one image's size (llSize >= 0) alone, logged
// under szFunc: 0 or -1.
int ErrUPDTICheckImageSize(const UPDT_PATCH_INFO *pRow, int64_t llSize, uint64_t cbMax, int fRedBoot,
                           const char *szFunc, int nLine);

// Refuses a plan that would rewrite the boot loader or a fixed partition whose image the package
// does not carry: they are never grown, moved, erased or written on another image's behalf.
// 0 or -1.
int ErrUPDTCheckUntouchedPartitions(const UPDT_PLAN *plan);

// Refuses entries that wrap 32 bits, are not aligned to ulEraseBlock, lie outside
// [ullFlashStart, ullFlashEnd) or overlap one another (entries of size 0 overlap nothing). 0 or -1.
int ErrUPDTCheckFISExtents(QUORFISDirectory dir, uint32_t ulEraseBlock, uint64_t ullFlashStart, uint64_t ullFlashEnd);
// The same for a directory read from a RedBoot flash, whose bounds it takes from its entries.
int ErrUPDTCheckFISDirectoryExtents(QUORFISDirectory dir, uint32_t ulEraseBlock);

// Checks the extents after the layout: every partition the layout moved or resized must lie
// inside the program area and overlap no other partition of the directory. 0 or -1.
int ErrUPDTCheckLayout(const UPDT_PLAN *plan, QUORFISDirectory dir);
}

// The plan of this run: what the operations without a plan in their arguments work on.
UPDT_PLAN &UPDTRunPlan();
// The erase block size of the run's plan, by the name its readers know.
extern uint32_t &gEraseBlockSize;

namespace updt {

// The steps of UPDTComputePlan, for the run, which reports progress and takes its backup
// between them. Each returns 0 or the run error number.
// The directory's checks, then its entries logged: 0 or 18 (the caller logs why).
int PlanCheckDirectory(QUORFISDirectory dir, uint32_t ulEraseBlock);
// The program area from the directory: 0 or 19.
int PlanProgramArea(QUORFISDirectory dir, uint32_t ulEraseBlock, UPDT_PLAN *pPlan);
// The rows from the directory and pPlan's image sizes: 0 or 19.
int PlanRows(QUORFISDirectory dir, UPDT_PLAN *pPlan);
// The rows of in's hardware class from its directory and image sizes, before any layout:
// UPDTInitPatchInfo without I/O. 0 or 19.
int PlanRowsOf(const UPDT_PLAN_INPUT &in, UPDT_PLAN *pPlan);
// The layout when an image outgrew its partition, and its checks: 0 or 20.
int PlanLayout(QUORFISDirectory dir, UPDT_PLAN *pPlan);
// Each row's image size from the package's checked images.
void PlanTakeImageSizes(UPDT_PLAN *pPlan);
// UPDTInitPatchInfo on pPlan: the erase block of its "FIS Directory" device, the package's
// images read and checked, the rows. 0 or -1.
int InitPatchInfo(UPDT_PLAN *pPlan, QUORFISDirectory dir);

// The bytes of the package's image file szFile as ErrUPDTCheckPackageImages read and checked
// them, or nullptr when the package carries no such image.
const std::vector<unsigned char> *PackageImage(const char *szFile);

} // namespace updt
