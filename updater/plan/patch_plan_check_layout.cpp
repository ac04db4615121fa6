#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

#include <algorithm>
#include <vector>

namespace {

struct Extent {
    char name[QUOR_FIS_NAME_SIZE + 1];
    uint64_t start;
    uint64_t end;
    bool changed;
};

bool InPlan(const UPDT_PATCH_INFO *rows, int n, const char *name)
{
    for (int i = 0; i < n; ++i)
        if (strcasecmp(rows[i].szPartName, name) == 0)
            return true;
    return false;
}

} // namespace

// The layout shifts movable partitions as if they lay contiguously in plan order from the kernel
// upwards. Where the directory says otherwise a moved extent can land on a fixed partition or
// past the directory; writing there would destroy it, so such a layout is refused here.
// The boot loader lies below the kernel and may grow upwards from where it starts, pushing the
// rest up: the flash the check allows therefore begins at the lowest partition of the
// directory, not at the kernel.
int ErrUPDTCheckLayout(const UPDT_PLAN *plan, QUORFISDirectory dir)
{
    if (!plan || !dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    const UPDT_PATCH_INFO *pRows = plan->rows;
    int n = 0;
    while (n < plan->nRows && pRows[n].szPartName)
        ++n;

    std::vector<Extent> extents;
    for (int i = 0; i < n; ++i) {
        int idx = GetIdxByName(pRows[i].szPartName, dir);
        if (idx < 0)
            return -1;
        QUORFISEntry entry;
        QUORFISEntryDecode(QUORFISDirEntry(dir, idx), &entry);
        Extent e{};
        QUORFISEntryName(QUORFISDirEntry(dir, idx), e.name);
        e.start = pRows[i].ulStart;
        e.end = e.start + pRows[i].ulSize;
        e.changed = pRows[i].ulStart != entry.ulFlashBase || pRows[i].ulSize != entry.ulSize;
        extents.push_back(e);
    }
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntry entry;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &entry);
        Extent e{};
        QUORFISEntryName(QUORFISDirEntry(dir, i), e.name);
        if (InPlan(pRows, n, e.name))
            continue;
        e.start = entry.ulFlashBase;
        e.end = e.start + entry.ulSize;
        e.changed = false;
        extents.push_back(e);
    }

    uint64_t flashStart = plan->ullAreaStart;
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntry entry;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &entry);
        flashStart = std::min<uint64_t>(flashStart, entry.ulFlashBase);
    }

    for (size_t i = 0; i < extents.size(); ++i) {
        const Extent &a = extents[i];
        if (!a.changed)
            continue;
        if (a.start < flashStart || a.end > plan->ullAreaEnd) {
            syslog(LOG_ERR,
                   "%s(%d): new extent of [%s] 0x%08llX-0x%08llX leaves the flash "
                   "0x%08llX-0x%08llX",
                   __func__, __LINE__, a.name, (unsigned long long)a.start, (unsigned long long)a.end,
                   (unsigned long long)flashStart, (unsigned long long)plan->ullAreaEnd);
            return -1;
        }
        for (size_t j = 0; j < extents.size(); ++j) {
            const Extent &b = extents[j];
            if (j == i || a.start >= a.end || b.start >= b.end)
                continue;
            if (a.start < b.end && b.start < a.end) {
                syslog(LOG_ERR,
                       "%s(%d): new extent of [%s] 0x%08llX-0x%08llX overlaps [%s] "
                       "0x%08llX-0x%08llX",
                       __func__, __LINE__, a.name, (unsigned long long)a.start, (unsigned long long)a.end, b.name,
                       (unsigned long long)b.start, (unsigned long long)b.end);
                return -1;
            }
        }
    }
    return 0;
}
