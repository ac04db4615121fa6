// The MSys calls forwarded to the flash driver's control socket (protocol in sim/flash/README.md).
#pragma once

#include <cstdint>
#include <string>

namespace quor::sim {

// One command line; 0 with the reply's data, or the errno the driver answered (EPIPE when it
// cannot be reached).
int FlashControl(const std::string &socket, const std::string &line, std::string *data = nullptr);
int FlashMSysTable(const std::string &socket, uint32_t table[16]);
int FlashMSysFormat(const std::string &socket, uint32_t units);
int FlashMSysPartition(const std::string &socket, const uint32_t counts[8]);

} // namespace quor::sim
