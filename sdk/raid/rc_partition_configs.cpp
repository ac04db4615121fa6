/*
 * Runs sfdisk for one partition of a disk and reads the start, id and sector count from the first
 * output line; returns the sector count, or -1 on any failure.
 */
#include <quor/raid.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "internal/proc_run.h"
#include "raid/raid_internal.h"

extern "C" int64_t RCPartitionConfigs(int number, const char *szDisk, unsigned long *pulStart, int *pId)
{
    if (number < 1 || !szDisk)
        return -1;
    static const char szDevPrefix[] = "/dev/";
    // A leading "/dev/" is dropped here and added back below, so "sda" and "/dev/sda" both become
    // "/dev/sda".
    if (std::strncmp(szDisk, szDevPrefix, sizeof(szDevPrefix) - 1) == 0)
        szDisk += sizeof(szDevPrefix) - 1;

    // "/sbin/sfdisk -l -uS -N%d /dev/%s", run without a shell: the disk name stays one argument.
    std::string strPart = "-N" + std::to_string(number);
    std::string strDev = std::string(szDevPrefix) + szDisk;
    const char *const argv[] = {"/sbin/sfdisk", "-l", "-uS", strPart.c_str(), strDev.c_str(), nullptr};
    char szLine[64];
    if (quor::ProcPipeFirstLine(argv, szLine, sizeof(szLine)) <= 0)
        return -1;

    unsigned long ulStart = 0;
    int id = 0;
    int64_t sectors = 0;
    if (!quor::RaidParseSfdiskLine(szLine, &ulStart, &id, &sectors))
        return -1;
    // The outputs are written only once the line has parsed.
    if (pulStart)
        *pulStart = ulStart;
    if (pId)
        *pId = id;
    return sectors;
}
