/*
 * Scans a list file of fixed-size auto-block entries one mapped window at a time and hands each
 * live entry to the action its scan type picks. The types are copy to another file, copy except a
 * listed set, clear in place, find, or a caller's callback. AutoBlockIMmapProcess checks that the
 * arguments fit the type, opens the file with the caller's lock mode and runs ScanLocked. A caller
 * that already holds the file open calls ScanLocked directly. An action result of 1 or a negative
 * one stops the scan and is returned as it is.
 */
#include <quor/autoblock.h>
#include <quor/error.h>

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "autoblock/autoblock_entry.h"

namespace {

using quor::autoblock::kEntrySize;
using quor::autoblock::kWindow;

// Resumes after a short write and retries on EINTR until the whole entry is out. A write of zero
// bytes counts as a failure, so the loop cannot spin.
int WriteEntry(int fd, const unsigned char *p)
{
    std::size_t done = 0;
    while (done < kEntrySize) {
        ssize_t n = write(fd, p + done, kEntrySize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

bool InList(uint32_t addr, const struct in_addr *list)
{
    for (; list->s_addr != 0; ++list)
        if (list->s_addr == addr)
            return true;
    return false;
}

// What one live entry does; the results of AutoBlockEntryAction.
int Act(const AutoBlockMmapParam &p, unsigned char *raw, const AutoBlockEntry &e, int fdOut,
        const struct in_addr *pAddr)
{
    // Results are 0 to go on, 1 for found (which stops the scan), 2 for a copy that left out the
    // given address, and negative on error. In a copy, the matching entry is not written; the
    // caller can then append it afresh.
    switch (p.type) {
    case AUTOBLOCK_SCAN_CALLBACK:
        return p.callback(&e, fdOut, pAddr);
    case AUTOBLOCK_SCAN_COPY:
        if (e.addr == pAddr->s_addr)
            return 2;
        return WriteEntry(fdOut, raw);
    case AUTOBLOCK_SCAN_COPY_EXCEPT:
        return InList(e.addr, pAddr) ? 0 : WriteEntry(fdOut, raw);
    case AUTOBLOCK_SCAN_CLEAR:
        // Zeroing the mapped bytes changes the file only when the mapping is shared and writable.
        // A zeroed entry is then skipped as empty by every later scan.
        if (e.addr == pAddr->s_addr)
            std::fill(raw, raw + kEntrySize, 0);
        return 0;
    default:
        return e.addr == pAddr->s_addr ? 1 : 0;
    }
}

// Each type needs only what its action uses: a callback, an output file and an address or list, or
// just an address.
bool ArgumentsFit(const AutoBlockMmapParam &p, int fdOut, const struct in_addr *pAddr)
{
    switch (p.type) {
    case AUTOBLOCK_SCAN_CALLBACK:
        return p.callback != nullptr;
    case AUTOBLOCK_SCAN_COPY:
    case AUTOBLOCK_SCAN_COPY_EXCEPT:
        return fdOut >= 0 && pAddr;
    case AUTOBLOCK_SCAN_CLEAR:
    case AUTOBLOCK_SCAN_FIND:
        return pAddr != nullptr;
    default:
        return false;
    }
}

} // namespace

namespace quor::autoblock {

int ScanLocked(const AutoBlockMmapParam &p, int fd, int fdOut, const struct in_addr *pAddr)
{
    // The size is what the file holds now that it is locked: a list shrunk by another
    // process since the caller looked must not be mapped past its end.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        QUOR_ERR(QUOR_ERR_STAT_FAILED);
        return -1;
    }
    // The clamp uses the smaller of the caller's size and the current size. For example, 4000
    // bytes asked of a 3000-byte file maps only 3000.
    const off_t size = std::min<off_t>(p.size, st.st_size);
    const uint32_t now = static_cast<uint32_t>(p.now), expire = static_cast<uint32_t>(p.expire);
    // Entries that end at or before start are skipped, whether their whole window is skipped or
    // just the entries inside it.
    const off_t start = p.start > 0 ? p.start : 0;
    bool duplicate = false;
    int result = 0;
    for (off_t off = 0; off < size && result == 0; off += static_cast<off_t>(kWindow)) {
        std::size_t len = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(kWindow), size - off));
        // The length is cut to whole entries, so a partial entry at the tail is never decoded. A
        // length of zero means only a partial entry is left.
        len -= len % kEntrySize;
        if (len == 0)
            break;
        if (off + static_cast<off_t>(len) <= start)
            continue;
        void *map = mmap(nullptr, len, p.prot, p.flags, fd, off);
        if (map == MAP_FAILED) {
            syslog(LOG_ERR, "%s:%d mmap() failed!! errno=[%d/%m]", QUOR_FILE, __LINE__, errno);
            QUOR_ERR(QUOR_ERR_MAP_FAILED);
            return -1;
        }
        auto *base = static_cast<unsigned char *>(map);
        for (std::size_t i = 0; i < len; i += kEntrySize) {
            if (off + static_cast<off_t>(i + kEntrySize) <= start)
                continue;
            AutoBlockEntry e = quor::autoblock::Decode(base + i);
            // An entry with a zero time or address is empty, and one past the expiry counts as
            // gone; neither reaches the action.
            if (e.time == 0 || e.addr == 0 || quor::autoblock::Lapsed(e.time, expire, now))
                continue;
            int r = Act(p, base + i, e, fdOut, pAddr);
            if (r == 1 || r < 0) {
                result = r;
                break;
            }
            if (r == 2)
                duplicate = true;
        }
        // The window is unmapped after a break too, before the loop condition sees the non-zero
        // result and ends.
        munmap(map, len);
    }
    if (result != 0)
        return result;
    // A copy returns 1 when the address was not listed before and 0 when it was. Other types
    // return 0 when the scan ran through.
    return p.type == AUTOBLOCK_SCAN_COPY ? (duplicate ? 0 : 1) : 0;
}

} // namespace quor::autoblock

extern "C" int AutoBlockIMmapProcess(const AutoBlockMmapParam *pParam, int fdOut, const struct in_addr *pAddr)
{
    // A size of zero or less is refused, since there would be nothing to map.
    if (!pParam || pParam->size <= 0 || !ArgumentsFit(*pParam, fdOut, pAddr)) {
        syslog(LOG_ERR, "%s:%d Bad parameters", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int fd = AutoBlockFileOpen(pParam->path, pParam->openFlags, pParam->lockMode);
    if (fd < 0)
        return -1;
    int result = quor::autoblock::ScanLocked(*pParam, fd, fdOut, pAddr);
    AutoBlockFileClose(fd);
    return result;
}
