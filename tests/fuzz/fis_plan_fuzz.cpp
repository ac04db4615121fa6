// The FIS directory as read from the flash and a package's image sizes, through the patch
// plan. This is what guards the boot loader. Whenever the plan is accepted:
// - every entry of the directory the run leaves behind is inside the flash (from the boot
//   loader or the kernel, whichever is lower, to the end of the directory partition), on
//   erase blocks, and no two of them overlap;
// - the boot loader keeps its start (and its place and size when the package has no boot
//   loader), and the fixed partitions keep their places and sizes;
// - every image of the package fits the partition it is written to;
// - the directory written back decodes to the plan's entries, the others untouched, and a next
//   run reads it as a sound directory with the same plan rows in place.
// Whenever it is refused, the refusal is one of the run's plan errors and nothing is written
// (the driver stand-in records no call).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "fake_flash.h"
#include "fuzz_input.h"
#include "updater/plan/patch_plan.h"
#include "updater/run/run_error.h"

namespace {

using quor::fuzz::Check;

const char *const kNames[] = {"RedBoot", "zImage",  "rd.gz",          "AllLib.tgz",    "vendor",
                              "quorcfg", "RedBoot Config", "FIS Directory", "ZIMAGE", "spare"};

uint32_t Word(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

struct Extent {
    char name[QUOR_FIS_NAME_SIZE + 1];
    QUORFISEntry e;
};

std::vector<Extent> Entries(const unsigned char *raw, int n)
{
    std::vector<Extent> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        QUORFISEntryName(raw + static_cast<size_t>(i) * QUOR_FIS_ENTRY_SIZE, out[i].name);
        QUORFISEntryDecode(raw + static_cast<size_t>(i) * QUOR_FIS_ENTRY_SIZE, &out[i].e);
    }
    return out;
}

const Extent *Find(const std::vector<Extent> &xs, const char *name)
{
    for (const Extent &x : xs)
        if (strcasecmp(x.name, name) == 0)
            return &x;
    return nullptr;
}

// Inside [lo, hi), on erase blocks, no two non-empty entries overlapping.
void CheckSound(const std::vector<Extent> &xs, uint64_t lo, uint64_t hi, uint32_t eb)
{
    for (size_t i = 0; i < xs.size(); ++i) {
        uint64_t a0 = xs[i].e.ulFlashBase, a1 = a0 + xs[i].e.ulSize;
        Check(a0 >= lo && a1 <= hi);
        Check(a0 % eb == 0 && a1 % eb == 0);
        Check(xs[i].e.ulDataLength <= xs[i].e.ulSize);
        for (size_t j = i + 1; j < xs.size(); ++j) {
            uint64_t b0 = xs[j].e.ulFlashBase, b1 = b0 + xs[j].e.ulSize;
            Check(a0 == a1 || b0 == b1 || a1 <= b0 || b1 <= a0);
        }
    }
}

bool IsGuarded(const char *name)
{
    return IsFixedPartition(name) || strcasecmp(name, "RedBoot") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The head: erase block and class (1 byte), eight image sizes (5 bytes each); then entries
    // of 13 bytes: name (a byte choosing one of kNames, or raw text when it is 0xFF), base,
    // size and data length, each as a raw word or, in the compact form, counted in erase blocks
    // from the top of the address space so that the fuzzer meets aligned layouts often.
    const size_t head = 1 + 5 * UPDT_MAX_PARTITIONS, kEntry = 13;
    if (size < head + kEntry)
        return 0;
    const uint32_t eb = 1u << (10 + (data[0] & 7)); // 1 KiB to 128 KiB
    const int junior = (data[0] >> 3) & 1;
    UPDT_PLAN_INPUT in{};
    in.ulEraseBlock = eb;
    in.fJunior = junior;
    for (int i = 0; i < UPDT_MAX_PARTITIONS; ++i) {
        const uint8_t *p = data + 1 + 5 * i;
        uint32_t w = Word(p + 1);
        switch (p[0] % 4) {
        case 0:
            in.llImageSize[i] = -1;
            break;
        case 1:
            in.llImageSize[i] = w;
            break;
        default: // a few erase blocks, give or take a byte
            in.llImageSize[i] = static_cast<int64_t>(w % 64) * eb + static_cast<int64_t>((w >> 8) % 3) - 1;
            if (in.llImageSize[i] < 0)
                in.llImageSize[i] = 0;
        }
    }
    const int n = static_cast<int>(std::min<size_t>((size - head) / kEntry, 16));
    std::vector<unsigned char> raw(static_cast<size_t>(n) * QUOR_FIS_ENTRY_SIZE, 0);
    for (int i = 0; i < n; ++i) {
        const uint8_t *p = data + head + kEntry * static_cast<size_t>(i);
        QUORFISEntry e{};
        uint8_t sel = p[0];
        const char *name = kNames[(sel & 0x7F) % (sizeof kNames / sizeof *kNames)];
        std::memcpy(e.szName, name, std::strlen(name));
        uint32_t a = Word(p + 1), b = Word(p + 5), c = Word(p + 9);
        if (sel & 0x80) {
            e.ulFlashBase = a;
            e.ulSize = b;
            e.ulDataLength = c;
        } else {
            uint64_t top = UINT64_C(0x100000000);
            e.ulFlashBase = static_cast<uint32_t>(top - static_cast<uint64_t>(a % 256 + 1) * eb);
            e.ulSize = (b % 64) * eb;
            e.ulDataLength = e.ulSize ? c % (e.ulSize + 1) : 0;
        }
        e.ulMemBase = e.ulFlashBase;
        QUORFISEntryEncode(&e, raw.data() + static_cast<size_t>(i) * QUOR_FIS_ENTRY_SIZE);
    }
    in.dir = QUORFISDirectory{raw.data(), n};

    auto &flash = quor::fuzz::gFlash;
    flash.Reset();
    static UPDT_PLAN plan;
    std::memset(&plan, 0, sizeof plan);
    int rc = UPDTComputePlan(&in, &plan);
    Check(flash.geometry.empty() && flash.erased.empty() && flash.entries.empty());
    if (rc != 0) {
        Check(rc == RUN_ERR_PARTITION_INFO || rc == RUN_ERR_PATCH_PLAN || rc == RUN_ERR_FLASH_REWRITE);
        return 0;
    }

    const std::vector<Extent> before = Entries(raw.data(), n);
    // The flash as the directory read gives it.
    const Extent *fis = Find(before, "FIS Directory");
    Check(fis != nullptr);
    const uint64_t hi = static_cast<uint64_t>(fis->e.ulFlashBase) + fis->e.ulSize;
    uint64_t lo = hi;
    for (const char *low : {"RedBoot", "zImage"})
        for (const Extent &x : before)
            if (strcasecmp(x.name, low) == 0)
                lo = std::min<uint64_t>(lo, x.e.ulFlashBase);

    std::vector<unsigned char> out(raw.size());
    Check(UPDTPlanDirectory(&plan, in.dir, out.data(), out.size()) == 0);
    const std::vector<Extent> after = Entries(out.data(), n);
    CheckSound(after, lo, hi, eb);

    for (int i = 0; i < plan.nRows; ++i) {
        const UPDT_PATCH_INFO &row = plan.rows[i];
        Check(row.szPartName != nullptr);
        const Extent *was = Find(before, row.szPartName), *is = Find(after, row.szPartName);
        Check(was && is);
        if (IsFixedPartition(row.szPartName))
            Check(is->e.ulFlashBase == was->e.ulFlashBase && is->e.ulSize == was->e.ulSize);
        if (strcasecmp(row.szPartName, "RedBoot") == 0) {
            Check(is->e.ulFlashBase == was->e.ulFlashBase);
            if (plan.llImageSize[i] < 0)
                Check(is->e.ulSize == was->e.ulSize && !row.fNeedUpdate);
        }
        if (IsGuarded(row.szPartName) && row.fNeedUpdate)
            Check(plan.llImageSize[i] >= 0);
        // The image the rewrite writes fits the partition it writes it to.
        if (row.fNeedUpdate && plan.llImageSize[i] >= 0)
            Check(static_cast<uint64_t>(plan.llImageSize[i]) <= row.ulSize &&
                  row.ulDataLen == static_cast<uint64_t>(plan.llImageSize[i]));
        // The entry written back is the row's.
        if (row.fNeedUpdate)
            Check(is->e.ulFlashBase == row.ulStart && is->e.ulSize == row.ulSize && is->e.ulDataLength == row.ulDataLen);
        else
            Check(std::memcmp(&is->e, &was->e, sizeof is->e) == 0);
    }
    // Entries outside the plan are left byte for byte.
    for (int i = 0; i < n; ++i) {
        bool planned = false;
        for (int r = 0; r < plan.nRows; ++r)
            planned = planned || strcasecmp(after[static_cast<size_t>(i)].name, plan.rows[r].szPartName) == 0;
        if (!planned)
            Check(std::memcmp(out.data() + static_cast<size_t>(i) * QUOR_FIS_ENTRY_SIZE,
                              raw.data() + static_cast<size_t>(i) * QUOR_FIS_ENTRY_SIZE, QUOR_FIS_ENTRY_SIZE) == 0);
    }

    // The next run reads the directory left behind as sound, and plans the same images in
    // place without moving anything again.
    UPDT_PLAN_INPUT next = in;
    next.dir = QUORFISDirectory{out.data(), n};
    static UPDT_PLAN again;
    std::memset(&again, 0, sizeof again);
    Check(ErrUPDTCheckFISDirectory(next.dir) == 0 && ErrUPDTCheckFISDirectoryExtents(next.dir, eb) == 0);
    Check(UPDTComputePlan(&next, &again) == 0 && again.nRows == plan.nRows);
    for (int i = 0; i < plan.nRows; ++i)
        Check(again.rows[i].ulStart == plan.rows[i].ulStart && again.rows[i].ulSize == plan.rows[i].ulSize &&
              again.rows[i].nDelta == 0);
    return 0;
}
