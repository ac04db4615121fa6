// The stored form of a share record, the same on every host:
//
//   byte 0   word 0
//   byte 4   the record, all words 32-bit big-endian:
//            +0 .. +20  offsets of name, comment, path, invalid users, write list, read list
//                       (from the start of the record, i.e. byte 4)
//            +24 fType  +28 browseable  +32 ftpDisable
//            +36 cbAlloc: the whole stored length (cbSize + 4)
//            +40 cbSize:  the record's length (header and strings)
//            +44        the strings, each with its NUL
#pragma once

#include <cstdint>
#include <cstring>

namespace quor::share::packed {

constexpr int kLead = 4;
constexpr int kHeader = 44;
constexpr int kStrings = 6;
constexpr int kFType = 24, kBrowseable = 28, kFtpDisable = 32, kCbAlloc = 36, kCbSize = 40;

inline void put32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline std::uint32_t get32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

} // namespace quor::share::packed
