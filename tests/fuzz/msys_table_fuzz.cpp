// The MSys partition table as the flash driver reports it (8 pairs of size and data length),
// through the checks and the plan of the MSys route, the driver stood in for in memory.
// Properties:
// - the table is taken exactly when every partition, laid out from 0 in order, is aligned to
//   the driver's units and ends inside the 967 units of the flash;
// - a plan made from a table taken, laid out again where an image outgrew its partition, asks
//   the driver for partitions that fit the flash: block counts that are the rows' sizes in
//   whole units and add up to no more than 967.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fuzz_input.h"
#include "mtd/mtd.h"
#include "updater/flash/flash_internal.h"
#include "updater/msys/msys.h"
#include "updater/plan/patch_plan.h"

namespace {

using quor::fuzz::Check;

uint32_t gTable[2 * QUOR_MSYS_PARTITIONS];
uint32_t gCounts[QUOR_MSYS_PARTITIONS];
int gFormats = 0;

uint32_t Word(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

// The driver: its table is the input, and a format is recorded, not done.
extern "C" int QUORMTDMSysGetTable(const char *, uint32_t pulTable[2 * QUOR_MSYS_PARTITIONS])
{
    std::memcpy(pulTable, gTable, sizeof gTable);
    return 0;
}

extern "C" int QUORMTDMSysFormat(const char *, uint32_t ulUnits, const uint32_t pulCounts[QUOR_MSYS_PARTITIONS])
{
    Check(ulUnits == UPDT_MSYS_UNITS);
    std::memcpy(gCounts, pulCounts, sizeof gCounts);
    ++gFormats;
    return 0;
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No package images: the rows keep the data lengths of the table.
    static const bool ready = chdir(quor::fuzz::ScratchDir().c_str()) == 0;
    Check(ready);
    // Sizes are mostly small multiples of the unit, so that the fuzzer reaches the plan; a
    // flag byte per pair gives raw words instead.
    uint8_t raw[8 * QUOR_MSYS_PARTITIONS + QUOR_MSYS_PARTITIONS] = {};
    std::memcpy(raw, data, std::min(size, sizeof raw));
    const uint64_t flashEnd = static_cast<uint64_t>(UPDT_MSYS_UNITS) * UPDT_MSYS_UNIT_SIZE;
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        uint32_t a = Word(raw + 8 * i), b = Word(raw + 8 * i + 4);
        bool plain = (raw[8 * QUOR_MSYS_PARTITIONS + i] & 1) == 0;
        gTable[2 * i] = plain ? (a % 512) * UPDT_MSYS_UNIT_SIZE : a;
        gTable[2 * i + 1] = plain ? b % (600u * UPDT_MSYS_UNIT_SIZE) : b;
    }

    UPDTPlanSelectTables(&UPDTRunPlan(), 0);
    unsigned char entries[UPDT_MSYS_PARTITIONS * QUOR_FIS_ENTRY_SIZE] = {};
    QUORFISDirectory dir = {entries, UPDTMSysGetPartitionInfo(entries)};
    Check(dir.nEntries == UPDT_MSYS_PARTITIONS);
    bool taken = ErrUPDTCheckFISExtents(dir, UPDT_MSYS_UNIT_SIZE, 0, flashEnd) == 0;

    // The same decision worked out on the table itself.
    bool fits = true;
    uint64_t at = 0;
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        uint64_t sz = gTable[2 * i];
        fits = fits && sz % UPDT_MSYS_UNIT_SIZE == 0 && at + sz <= flashEnd;
        at += sz;
    }
    Check(taken == fits);
    if (!taken)
        return 0;
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        QUORFISEntry e;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &e);
        Check(e.ulSize == gTable[2 * i] && e.ulDataLength == gTable[2 * i + 1]);
    }

    if (UPDTMSysInitPatchInfo(dir) != 0)
        return 0;
    if (HasNegativeBalance(UPDTRunPlan().rows, UPDTRunPlan().nRows) && ErrUPDTAdjustPartitionSize(UPDTRunPlan().rows, UPDTRunPlan().nRows) != 0)
        return 0;
    uint64_t units = 0;
    for (int i = 0; i < UPDTRunPlan().nRows; ++i) {
        Check(UPDTRunPlan().rows[i].nBalance >= 0);
        Check(UPDTRunPlan().rows[i].ulSize % UPDT_MSYS_UNIT_SIZE == 0);
        units += UPDTRunPlan().rows[i].ulSize / UPDT_MSYS_UNIT_SIZE;
        // Every movable row's data fits the partition it is given (a fixed partition keeps its
        // size whatever it holds, and is written back from its own backup).
        if (IsFixedPartition(UPDTRunPlan().rows[i].szPartName))
            continue;
        uint64_t need = (static_cast<uint64_t>(UPDTRunPlan().rows[i].ulDataLen) + UPDT_MSYS_UNIT_SIZE - 1) / UPDT_MSYS_UNIT_SIZE;
        Check(need <= UPDTRunPlan().rows[i].ulSize / UPDT_MSYS_UNIT_SIZE);
    }
    Check(units <= UPDT_MSYS_UNITS);

    // The repartition the rewrite would ask for, from the rows' sizes.
    unsigned char rows[UPDT_MSYS_PARTITIONS * QUOR_FIS_ENTRY_SIZE] = {};
    for (int i = 0; i < UPDTRunPlan().nRows; ++i) {
        QUORFISEntry e{};
        e.ulFlashBase = UPDTRunPlan().rows[i].ulStart;
        e.ulSize = UPDTRunPlan().rows[i].ulSize;
        QUORFISEntryEncode(&e, rows + static_cast<size_t>(i) * QUOR_FIS_ENTRY_SIZE);
    }
    gFormats = 0;
    Check(updt::MSysFormatAs(QUORFISDirectory{rows, UPDT_MSYS_PARTITIONS}, UPDTRunPlan().nRows) == 0 && gFormats == 1);
    uint64_t counted = 0;
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        Check(static_cast<uint64_t>(gCounts[i]) * UPDT_MSYS_UNIT_SIZE == UPDTRunPlan().rows[i].ulSize);
        counted += gCounts[i];
    }
    Check(counted <= UPDT_MSYS_UNITS);
    return 0;
}
