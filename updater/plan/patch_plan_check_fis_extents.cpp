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
};

} // namespace

// Every later step trusts these extents: the backup reads them, the layout shifts them and the
// rewrite erases them. One entry that wraps, lies outside the flash, is cut across erase blocks
// or covers another partition would make the run erase what it never meant to touch.
int ErrUPDTCheckFISExtents(QUORFISDirectory dir, uint32_t ulEraseBlock, uint64_t ullFlashStart, uint64_t ullFlashEnd)
{
    if (!dir.pRaw || dir.nEntries <= 0 || ulEraseBlock == 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    std::vector<Extent> extents;
    for (int i = 0; i < dir.nEntries; ++i) {
        const unsigned char *entry = QUORFISDirEntry(dir, i);
        Extent e{};
        QUORFISEntryName(entry, e.name);
        e.start = QUORFISGetU32(entry, QUOR_FIS_OFF_FLASH_BASE);
        e.end = e.start + QUORFISGetU32(entry, QUOR_FIS_OFF_SIZE);
        if (e.end > UINT64_C(0x100000000)) {
            syslog(LOG_ERR, "%s(%d): partition [%s] 0x%08llX + 0x%08llX wraps the address space", __func__, __LINE__,
                   e.name, (unsigned long long)e.start, (unsigned long long)(e.end - e.start));
            return -1;
        }
        if (e.start % ulEraseBlock != 0 || e.end % ulEraseBlock != 0) {
            syslog(LOG_ERR, "%s(%d): partition [%s] 0x%08llX-0x%08llX is not aligned to 0x%08X", __func__, __LINE__,
                   e.name, (unsigned long long)e.start, (unsigned long long)e.end, ulEraseBlock);
            return -1;
        }
        if (e.start < ullFlashStart || e.end > ullFlashEnd) {
            syslog(LOG_ERR,
                   "%s(%d): partition [%s] 0x%08llX-0x%08llX lies outside the flash "
                   "0x%08llX-0x%08llX",
                   __func__, __LINE__, e.name, (unsigned long long)e.start, (unsigned long long)e.end,
                   (unsigned long long)ullFlashStart, (unsigned long long)ullFlashEnd);
            return -1;
        }
        extents.push_back(e);
    }
    std::sort(extents.begin(), extents.end(), [](const Extent &a, const Extent &b) { return a.start < b.start; });
    for (size_t i = 0; i + 1 < extents.size(); ++i) {
        const Extent &a = extents[i];
        // Empty entries cover nothing; the next non-empty one is compared with a's end.
        for (size_t j = i + 1; j < extents.size() && a.end > extents[j].start; ++j) {
            const Extent &b = extents[j];
            if (a.start == a.end || b.start == b.end)
                continue;
            syslog(LOG_ERR,
                   "%s(%d): partitions [%s] 0x%08llX-0x%08llX and [%s] 0x%08llX-0x%08llX "
                   "overlap",
                   __func__, __LINE__, a.name, (unsigned long long)a.start, (unsigned long long)a.end, b.name,
                   (unsigned long long)b.start, (unsigned long long)b.end);
            return -1;
        }
    }
    return 0;
}

// RedBoot keeps its directory in the last erase blocks of the chip, and every layout of this
// product puts the boot loader or the kernel at the chip's first byte: the flash reaches from
// the lower of those two partitions to the end of the directory.
int ErrUPDTCheckFISDirectoryExtents(QUORFISDirectory dir, uint32_t ulEraseBlock)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    int idx = GetIdxByName("FIS Directory", dir);
    if (idx < 0)
        return -1;
    const unsigned char *d = QUORFISDirEntry(dir, idx);
    uint64_t end = (uint64_t)QUORFISGetU32(d, QUOR_FIS_OFF_FLASH_BASE) + QUORFISGetU32(d, QUOR_FIS_OFF_SIZE);
    uint64_t start = end;
    for (const char *lowest : {"RedBoot", "zImage"}) {
        for (int i = 0; i < dir.nEntries; ++i) {
            char name[QUOR_FIS_NAME_SIZE + 1];
            QUORFISEntryName(QUORFISDirEntry(dir, i), name);
            if (strcasecmp(name, lowest) == 0)
                start = std::min<uint64_t>(start, QUORFISGetU32(QUORFISDirEntry(dir, i), QUOR_FIS_OFF_FLASH_BASE));
        }
    }
    return ErrUPDTCheckFISExtents(dir, ulEraseBlock, start, end);
}
