// The packed list record: 32-bit big-endian words, as the appliance stores them.
#pragma once

#include <cstdint>

namespace quor::list::record {

constexpr uint32_t kHeader = 24;
constexpr uint32_t kItem = 4;

inline void put32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline uint32_t get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

} // namespace quor::list::record
