// The flash driver stood in for in memory, for the targets that drive the restore or the
// rewrite: every call the update program makes on the flash is answered here and checked
// against the flash the target set up, so that a target sees what the program would have done
// to a unit. Included by one target of each program.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "mtd/mtd.h"

namespace quor::fuzz {

struct FakeFlash {
    uint64_t start = 0, end = 0; // the flash the driver has, [start, end)
    uint32_t eraseBlock = 0x10000;
    uint32_t msysTable[2 * QUOR_MSYS_PARTITIONS] = {};
    struct Geometry {
        std::string device;
        uint32_t base, size;
    };
    std::vector<Geometry> geometry; // partitions moved or resized, in order
    std::vector<std::string> erased;
    std::vector<QUORFISEntryUpdate> entries; // directory entries rewritten
    std::vector<uint32_t> msysCounts;        // the last repartition's block counts
    int formats = 0;

    void Reset()
    {
        geometry.clear();
        erased.clear();
        entries.clear();
        msysCounts.clear();
        formats = 0;
    }
};

inline FakeFlash gFlash;

} // namespace quor::fuzz

extern "C" {

// A partition the driver is told to place must lie inside its flash and on erase blocks,
// whatever the program read from elsewhere.
int QUORMTDModifyPartitionSize(const char *szDev, uint32_t ulAddress, uint32_t ulSize)
{
    auto &f = quor::fuzz::gFlash;
    quor::fuzz::Check(ulAddress >= f.start && static_cast<uint64_t>(ulAddress) + ulSize <= f.end);
    quor::fuzz::Check(ulAddress % f.eraseBlock == 0 && ulSize % f.eraseBlock == 0);
    f.geometry.push_back({szDev, ulAddress, ulSize});
    return 0;
}

int QUORMTDGetDeviceInfo(const char *, void *pBuf, int cbBuf)
{
    QUORMTDInfo info{};
    info.size = static_cast<uint32_t>(quor::fuzz::gFlash.end - quor::fuzz::gFlash.start);
    info.erasesize = quor::fuzz::gFlash.eraseBlock;
    std::memset(pBuf, 0, static_cast<size_t>(cbBuf));
    std::memcpy(pBuf, &info, sizeof info);
    return 0;
}

int QUORMTDErasePartition(const char *szDev)
{
    quor::fuzz::gFlash.erased.push_back(szDev);
    return 0;
}

int QUORMTDILock(const char *, int)
{
    return 0;
}
int QUORMTDLockPartition(const char *)
{
    return 0;
}
int QUORMTDUnlockPartition(const char *)
{
    return 0;
}

int QUORMTDModifyFISEntry(const char *, const QUORFISEntryUpdate *pUpdate)
{
    auto &f = quor::fuzz::gFlash;
    quor::fuzz::Check(pUpdate->ulFlashBase >= f.start &&
                      static_cast<uint64_t>(pUpdate->ulFlashBase) + pUpdate->ulSize <= f.end);
    f.entries.push_back(*pUpdate);
    return 0;
}

// Devices cannot be opened: the reads and writes of images are not what these targets check.
int QUORMTDOpen(const char *, int)
{
    errno = ENODEV;
    return -1;
}
ssize_t QUORMTDRead(int, void *, size_t)
{
    errno = EBADF;
    return -1;
}
ssize_t QUORMTDWrite(int, const void *, size_t)
{
    errno = EBADF;
    return -1;
}
int QUORMTDClose(int)
{
    return 0;
}

int QUORMTDMSysGetTable(const char *, uint32_t pulTable[2 * QUOR_MSYS_PARTITIONS])
{
    std::memcpy(pulTable, quor::fuzz::gFlash.msysTable, sizeof quor::fuzz::gFlash.msysTable);
    return 0;
}

// A repartition must fit the flash's units.
int QUORMTDMSysFormat(const char *, uint32_t ulUnits, const uint32_t pulCounts[QUOR_MSYS_PARTITIONS])
{
    auto &f = quor::fuzz::gFlash;
    uint64_t total = 0;
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i)
        total += pulCounts[i];
    quor::fuzz::Check(ulUnits == QUOR_MSYS_UNITS && total <= QUOR_MSYS_UNITS);
    f.msysCounts.assign(pulCounts, pulCounts + QUOR_MSYS_PARTITIONS);
    ++f.formats;
    return 0;
}


} // extern "C"
