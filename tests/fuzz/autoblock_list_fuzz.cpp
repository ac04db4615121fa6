// The auto-block list ("/etc/quorIPs.deny") on arbitrary bytes, scanned as the services and
// the adder scan it, the file in memory. The head of the input sets the scan: the time now,
// the expiry, the address looked for, the start offset and the size to scan. Properties, each
// against the list decoded here entry by entry (live: time and address set, not lapsed, not
// before the start):
// - a search finds the address exactly when a live entry has it;
// - a copy writes every live entry of other addresses, whole and in order, and says whether
//   the address was there;
// - a copy that drops a list of addresses writes the live entries of the others;
// - a clear zeroes the live entries of the address and changes nothing else.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "autoblock/autoblock_entry.h"
#include "fuzz_input.h"

namespace {

using quor::fuzz::Check;
namespace ab = quor::autoblock;

uint32_t Word(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int Memfd(const char *name)
{
    int fd = memfd_create(name, 0);
    Check(fd >= 0);
    return fd;
}

void Put(int fd, const std::string &bytes)
{
    Check(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 &&
          pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
}

std::string Get(int fd)
{
    struct stat st;
    Check(fstat(fd, &st) == 0);
    std::string s(static_cast<size_t>(st.st_size), '\0');
    Check(pread(fd, s.data(), s.size(), 0) == static_cast<ssize_t>(s.size()));
    return s;
}

} // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int list = Memfd("quorIPs.deny"), out = Memfd("quorIPs.deny.new");
    const size_t head = 20;
    if (size < head)
        return 0;
    const uint32_t now = Word(data), expire = Word(data + 4) % 4 == 0 ? 0 : Word(data + 4) >> 8;
    in_addr addr;
    std::memcpy(&addr.s_addr, data + 8, 4);
    if (addr.s_addr == 0)
        addr.s_addr = 1;
    const int start = static_cast<int>(Word(data + 12) % 512) - 16;
    const uint32_t scanWord = Word(data + 16);
    const std::string body(reinterpret_cast<const char *>(data) + head, size - head);
    const int scan = scanWord % 4 == 0 ? static_cast<int>(body.size()) + 8 : static_cast<int>(scanWord % 4096) + 1;

    // The live entries as a reader of the list sees them.
    const size_t limit = std::min(body.size(), static_cast<size_t>(scan)) / ab::kEntrySize * ab::kEntrySize;
    std::vector<size_t> live;
    for (size_t at = 0; at + ab::kEntrySize <= limit; at += ab::kEntrySize) {
        AutoBlockEntry e = ab::Decode(reinterpret_cast<const unsigned char *>(body.data()) + at);
        if (static_cast<long>(at + ab::kEntrySize) <= static_cast<long>(start))
            continue;
        if (e.time == 0 || e.addr == 0 || ab::Lapsed(e.time, expire, now))
            continue;
        live.push_back(at);
    }
    auto addrAt = [&](size_t at) {
        uint32_t a;
        std::memcpy(&a, body.data() + at + 4, 4);
        return a;
    };

    AutoBlockMmapParam p{};
    p.prot = PROT_READ;
    p.flags = MAP_SHARED;
    p.size = scan;
    p.start = start;
    p.now = static_cast<int>(now);
    p.expire = static_cast<int>(expire);

    bool there = false;
    for (size_t at : live)
        there = there || addrAt(at) == addr.s_addr;

    Put(list, body);
    p.type = AUTOBLOCK_SCAN_FIND;
    Check(ab::ScanLocked(p, list, -1, &addr) == (there ? 1 : 0));

    Put(out, "");
    p.type = AUTOBLOCK_SCAN_COPY;
    Check(ab::ScanLocked(p, list, out, &addr) == (there ? 0 : 1));
    std::string want;
    for (size_t at : live)
        if (addrAt(at) != addr.s_addr)
            want.append(body, at, ab::kEntrySize);
    Check(Get(out) == want);

    // Drop the address and the first live entry's.
    in_addr drop[3] = {addr, {}, {}};
    if (!live.empty())
        drop[1].s_addr = addrAt(live[0]);
    Put(out, "");
    p.type = AUTOBLOCK_SCAN_COPY_EXCEPT;
    Check(ab::ScanLocked(p, list, out, drop) == 0);
    want.clear();
    for (size_t at : live)
        if (addrAt(at) != drop[0].s_addr && addrAt(at) != drop[1].s_addr)
            want.append(body, at, ab::kEntrySize);
    Check(Get(out) == want);

    p.type = AUTOBLOCK_SCAN_CLEAR;
    p.prot = PROT_READ | PROT_WRITE;
    Check(ab::ScanLocked(p, list, -1, &addr) == 0);
    std::string cleared = body;
    for (size_t at : live)
        if (addrAt(at) == addr.s_addr)
            std::memset(cleared.data() + at, 0, ab::kEntrySize);
    Check(Get(list) == cleared);
    return 0;
}
