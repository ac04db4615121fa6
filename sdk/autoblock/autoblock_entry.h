// The 8-byte entry of "/etc/quorIPs.deny", encoded and decoded only here.
//
// The time is an unsigned 32-bit count in the unit's native byte order, which is big-endian:
// the list is written big-endian on every host, so that the services of a unit and the
// simulator read the same file. The address is kept as inet_aton stores it (network order).
#pragma once

#include <quor/autoblock.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quor::autoblock {

constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kWindow = 65536;

inline AutoBlockEntry Decode(const unsigned char *p)
{
    AutoBlockEntry e;
    e.time =
        static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    std::memcpy(&e.addr, p + 4, 4);
    return e;
}

inline void Encode(const AutoBlockEntry &e, unsigned char *p)
{
    p[0] = static_cast<unsigned char>(e.time >> 24);
    p[1] = static_cast<unsigned char>(e.time >> 16);
    p[2] = static_cast<unsigned char>(e.time >> 8);
    p[3] = static_cast<unsigned char>(e.time);
    std::memcpy(p + 4, &e.addr, 4);
}

// Lapsed when an expiry is set and the block time plus it is not after now. Unsigned, and
// without wrapping at 2^32, so that times past 2038 compare as the later times they are.
inline bool Lapsed(uint32_t time, uint32_t expire, uint32_t now)
{
    return expire != 0 && static_cast<uint64_t>(time) + expire <= now;
}

} // namespace quor::autoblock

namespace quor::autoblock {

// The scan of AutoBlockIMmapProcess on a list the caller has already opened and locked; the
// descriptor stays open and locked.
int ScanLocked(const AutoBlockMmapParam &p, int fd, int fdOut, const struct in_addr *pAddr);

// Opens the list at path and locks it exclusively (retried for up to 30 seconds), making an
// empty list first when there is none. The descriptor returned is locked on the file that is
// the list now: a list replaced by another adder while this one waited is opened again.
// Close with AutoBlockFileClose. -1 with the code set.
int LockCurrentList(const char *path);

} // namespace quor::autoblock
