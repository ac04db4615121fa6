/*
 * Builds one heap-allocated SLIBRAIDDISK from an md member directory in sysfs. The device path
 * comes from the directory name, the state from its state file and, for a spare, from its slot
 * file as well. The caller owns the record and frees it through SLIBRaidDiskListFree; on failure
 * nothing stays allocated and null comes back.
 */
#include "raid/raid_internal.h"
#include "internal/owned.h"

#include <quor/error.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <syslog.h>

namespace quor {

namespace {

using File = quor::Owned<FILE, fclose>;

// First line of D/name, at most 31 characters.
bool ReadSysfsLine(const char *szDir, const char *szName, char (&szLine)[32])
{
    char szPath[4096];
    std::snprintf(szPath, sizeof(szPath), "%s/%s", szDir, szName);
    File fp(std::fopen(szPath, "r"));
    if (!fp) {
        syslog(LOG_DEBUG, "%s:%d Failed to fopen %s, errno=%m", QUOR_FILE, __LINE__, szPath);
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return false;
    }
    // fgets keeps at most 31 characters, line end included; an empty file counts as a read
    // failure.
    if (!std::fgets(szLine, sizeof(szLine), fp.get())) {
        syslog(LOG_DEBUG, "%s:%d Failed to fgets %s, errno=%m", QUOR_FILE, __LINE__, szPath);
        QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
        return false;
    }
    return true;
}

bool DiskState(const char *szDir, int *pState)
{
    char szLine[32];
    if (!ReadSysfsLine(szDir, "state", szLine))
        return false;
    int state = RaidDiskStateFromLine(szLine);
    // Only a spare reads its slot file; a slot containing "none" turns it into
    // SLIB_RAID_DISK_SPARE_NONE, and any other slot leaves it SPARE.
    if (state == SLIB_RAID_DISK_SPARE) {
        if (!ReadSysfsLine(szDir, "slot", szLine))
            return false;
        if (std::strstr(szLine, "none"))
            state = SLIB_RAID_DISK_SPARE_NONE;
    }
    *pState = state;
    return true;
}

} // namespace

PSLIBRAIDDISK RaidDiskCreate(const char *szDir)
{
    // Only the last component names the member, whatever the tree above it is called.
    const char *szBase = std::strrchr(szDir, '/');
    szBase = szBase ? szBase + 1 : szDir;
    const char *szName = std::strstr(szBase, "dev-");
    if (!szName) {
        syslog(LOG_DEBUG, "%s:%d Failed to strstr %s, errno=%m", QUOR_FILE, __LINE__, szDir);
        QUOR_ERR(QUOR_ERR_BAD_PATH);
        return nullptr;
    }
    // calloc leaves pNext null, so a fresh record is a one-element list.
    auto *pDisk = static_cast<PSLIBRAIDDISK>(std::calloc(1, sizeof(SLIBRAIDDISK)));
    if (!pDisk) {
        syslog(LOG_DEBUG, "%s:%d Failed to calloc, errno=%m", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // For ".../md/dev-sdb3" the path becomes "/dev/sdb3", the four characters of "dev-" being
    // skipped.
    std::snprintf(pDisk->szPath, sizeof(pDisk->szPath), "/dev/%s", szName + 4);
    if (!DiskState(szDir, &pDisk->state)) {
        syslog(LOG_DEBUG, "%s:%d Failed to get status from %s, errno=0X%X", QUOR_FILE, __LINE__, szDir, SLIBErrorGet());
        std::free(pDisk);
        return nullptr;
    }
    return pDisk;
}

} // namespace quor
