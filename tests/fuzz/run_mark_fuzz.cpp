// The interrupted-run mark ("b@ckup/flash.begun") on arbitrary text, and the restore of the
// flash it leads to, on a RedBoot flash and on an MSys one (the driver in memory). Properties:
// - a mark that reads is written back to a text that reads as the same mark;
// - a flash mark is acted on only when its directory is sound: every entry aligned, inside the
//   flash its own entries give (from the boot loader or the kernel to the end of the
//   directory; 967 units from 0 on MSys), no two overlapping, no name twice;
// - whatever the mark says, the restore asks the driver only for partitions inside the flash
//   and on erase blocks, and a repartition that fits the flash's units (checked by the driver
//   stand-in on every call).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "fake_flash.h"
#include "fuzz_input.h"
#include "updater/flash/flash_internal.h"
#include "updater/msys/msys.h"
#include "updater/plan/patch_plan.h"
#include "updater/run/run_state.h"

namespace {

using quor::fuzz::Check;

struct Extent {
    char name[QUOR_FIS_NAME_SIZE + 1];
    uint64_t start, end;
};

std::vector<Extent> Extents(const std::vector<unsigned char> &dir)
{
    std::vector<Extent> out;
    for (size_t at = 0; at + QUOR_FIS_ENTRY_SIZE <= dir.size(); at += QUOR_FIS_ENTRY_SIZE) {
        QUORFISEntry e;
        QUORFISEntryDecode(dir.data() + at, &e);
        Extent x{};
        QUORFISEntryName(dir.data() + at, x.name);
        x.start = e.ulFlashBase;
        x.end = x.start + e.ulSize;
        out.push_back(x);
    }
    return out;
}

// The directory is sound within [lo, hi) on erase blocks of eb.
bool Sound(const std::vector<Extent> &xs, uint64_t lo, uint64_t hi, uint32_t eb)
{
    for (size_t i = 0; i < xs.size(); ++i) {
        const Extent &a = xs[i];
        if (a.start % eb || a.end % eb || a.start < lo || a.end > hi)
            return false;
        for (size_t j = i + 1; j < xs.size(); ++j) {
            const Extent &b = xs[j];
            if (a.start < a.end && b.start < b.end && a.start < b.end && b.start < a.end)
                return false;
        }
    }
    return true;
}

bool Unique(const std::vector<Extent> &xs)
{
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t j = i + 1; j < xs.size(); ++j)
            if (strcasecmp(xs[i].name, xs[j].name) == 0)
                return false;
    return true;
}

void RedBoot(const updt::RunMark &mark, uint32_t eb)
{
    auto &flash = quor::fuzz::gFlash;
    std::vector<Extent> xs = Extents(mark.dir);
    // The flash as the mark's own directory gives it, which the restore trusts no further
    // than its checks allow.
    uint64_t hi = 0, lo = UINT64_MAX;
    bool haveDir = false;
    for (const Extent &x : xs)
        if (strcasecmp(x.name, "FIS Directory") == 0 && !haveDir) {
            hi = x.end;
            haveDir = true;
        }
    for (const Extent &x : xs)
        if (strcasecmp(x.name, "RedBoot") == 0 || strcasecmp(x.name, "zImage") == 0)
            lo = std::min(lo, x.start);
    lo = std::min(lo, hi);
    flash.start = lo;
    flash.end = hi;
    flash.eraseBlock = eb;
    flash.Reset();
    QUORFISDirectory dir = {const_cast<unsigned char *>(mark.dir.data()),
                            static_cast<int>(mark.dir.size() / QUOR_FIS_ENTRY_SIZE)};
    bool taken = ErrUPDTCheckFISDirectory(dir) == 0 && ErrUPDTCheckFISDirectoryExtents(dir, eb) == 0;
    if (taken)
        Check(haveDir && Unique(xs) && Sound(xs, lo, hi, eb));
    int rc = updt::RestoreInterruptedFlash(mark);
    if (!taken)
        Check(rc != 0 && flash.geometry.empty() && flash.erased.empty() && flash.entries.empty());
}

void MSys(const updt::RunMark &mark, const uint8_t *table, size_t cb)
{
    auto &flash = quor::fuzz::gFlash;
    const uint64_t end = static_cast<uint64_t>(UPDT_MSYS_UNITS) * UPDT_MSYS_UNIT_SIZE;
    flash.start = 0;
    flash.end = end;
    flash.eraseBlock = UPDT_MSYS_UNIT_SIZE;
    flash.Reset();
    std::memset(flash.msysTable, 0, sizeof flash.msysTable);
    std::memcpy(flash.msysTable, table, std::min(cb, sizeof flash.msysTable));
    std::vector<Extent> xs = Extents(mark.dir);
    QUORFISDirectory dir = {const_cast<unsigned char *>(mark.dir.data()), UPDT_MSYS_PARTITIONS};
    bool taken = mark.dir.size() == UPDT_MSYS_PARTITIONS * QUOR_FIS_ENTRY_SIZE &&
                 ErrUPDTCheckFISExtents(dir, UPDT_MSYS_UNIT_SIZE, 0, end) == 0;
    if (taken)
        Check(Sound(xs, 0, end, UPDT_MSYS_UNIT_SIZE));
    int rc = updt::MSysRestoreInterruptedFlash(mark);
    if (!taken)
        Check(rc != 0 && flash.formats == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        UPDTPlanSelectTables(&UPDTRunPlan(), 0);
        const std::string &dir = quor::fuzz::ScratchDir();
        std::snprintf(UPDTRunState().szUpdateDir, sizeof UPDTRunState().szUpdateDir, "%s", dir.c_str());
        std::snprintf(gszDevMtdPartition, sizeof gszDevMtdPartition, "%s", SzUPDTGetDeviceByName("FIS Directory"));
        return true;
    }();
    Check(ready);
    // A fixed head: the erase block (a power of two chosen by its first byte) and the MSys
    // driver's table (64 bytes); then the mark's text.
    const size_t head = 1 + 4 * 2 * QUOR_MSYS_PARTITIONS;
    if (size < head)
        return 0;
    const uint32_t eb = 1u << (8 + data[0] % 17);
    const std::string text(reinterpret_cast<const char *>(data) + head, size - head);

    updt::RunMark mark;
    if (!updt::DecodeRunMark(text, &mark))
        return 0;
    updt::RunMark again;
    Check(updt::DecodeRunMark(updt::EncodeRunMark(mark), &again));
    Check(again.state == mark.state && again.hasSettings == mark.hasSettings && again.settings == mark.settings &&
          again.dir == mark.dir && again.files == mark.files && again.changes == mark.changes);
    if (mark.state != updt::RunMark::kFlash)
        return 0;
    RedBoot(mark, eb);
    MSys(mark, data + 1, head - 1);
    return 0;
}
