// The unit's kernel is 32-bit PowerPC; the simulated unit runs on an x86_64 or aarch64 host.
// A control request keeps its type, number and argument size on both, but PowerPC puts the
// direction in the top three bits (none 1, read 2, write 4) above 13 bits of size, where the
// host puts it in the top two (write 1, read 2) above 14. A program built for the unit passes
// the former, one built for the host (the update program here) the latter: the simulated unit
// answers both, each derived from the one request number the project's headers give.
#pragma once

#include <cstdint>
#include <sys/ioctl.h>

namespace quor::sim {

constexpr uint32_t UnitRequest(unsigned long hostRequest)
{
    uint32_t dir = static_cast<uint32_t>(_IOC_DIR(hostRequest));
    uint32_t unitDir = ((dir & _IOC_READ) ? 2u : 0u) | ((dir & _IOC_WRITE) ? 4u : 0u);
    if (unitDir == 0)
        unitDir = 1;
    return unitDir << 29 | (static_cast<uint32_t>(_IOC_SIZE(hostRequest)) & 0x1FFFu) << 16 |
           static_cast<uint32_t>(_IOC_TYPE(hostRequest)) << 8 | static_cast<uint32_t>(_IOC_NR(hostRequest));
}

} // namespace quor::sim
