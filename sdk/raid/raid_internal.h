// Pieces of the storage information module that work on given paths and texts, so they can be
// used on any tree, not only the unit's own /sys.
#pragma once

#include <quor/raid.h>

#include <cstdint>

namespace quor {

// Splits one partition line of "/sbin/sfdisk -l -uS -N<n>": device, start, end, sectors, id and
// at least one more field. False when the line is shorter.
bool RaidParseSfdiskLine(const char *szLine, unsigned long *pulStart, int *pId, int64_t *pSectors);

// Member state from the first line of its sysfs "state" file; SLIB_RAID_DISK_SPARE means the
// "slot" file decides between a slotted spare and SLIB_RAID_DISK_SPARE_NONE.
int RaidDiskStateFromLine(const char *szState);

// One member record from its sysfs directory ".../dev-<name>"; NULL on failure (code set).
PSLIBRAIDDISK RaidDiskCreate(const char *szDir);

// Member list from the directories matching a glob pattern; 0 or -1 (code set).
int RaidDiskListFromPattern(const char *szPattern, PSLIBRAIDDISK *ppList);

// The md number of a path "/dev/md%d"; false when the path has another form.
bool RaidParseMdPath(const char *szPath, int *pMd);

// The argument check of the calls that take an array path and an output: the md number in
// *pMd, or false with the code set (bad parameter, or bad device path, logged, for a path of
// another form).
bool RaidMdFromArgs(const char *szPath, bool bOutOk, int *pMd);

// First disk index of an array record: the letter of a first member "/dev/sdXY", else -1.
int RaidFirstDiskIndex(const SLIBRAIDDISK *pList);

} // namespace quor
