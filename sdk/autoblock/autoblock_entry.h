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

// Lapsed when an expiry is set and the block time plus it is not after now. The sum is taken
// in 64 bits, so that a time near the top of the unsigned range plus the expiry does not wrap
// to a small number and lapse at once.
inline bool Lapsed(uint32_t time, uint32_t expire, uint32_t now)
{
    return expire != 0 && static_cast<uint64_t>(time) + expire <= now;
}

// The policy's days as the scan's expiry in seconds, worked out in 64 bits. A period that
// does not fit the 32-bit count of the list's times reaches past any time the list can hold,
// so it never lapses (0); so does a period below 0, which no policy means.
inline uint32_t ExpirySeconds(int expireDay)
{
    if (expireDay <= 0)
        return 0;
    const uint64_t seconds = static_cast<uint64_t>(expireDay) * 86400u;
    return seconds > UINT32_MAX ? 0 : static_cast<uint32_t>(seconds);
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
