// Reading and writing a record store's values byte for byte, for the stored-layout tests of
// both kinds (tests/unit/ and tests/appliance/).
#pragma once

#include <quor/bdb.h>
#include <quor/error.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace quor::test {

// A 4-byte int as this machine stores it, spelled out byte by byte.
inline std::string Native32(uint32_t v)
{
    const char be[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                        static_cast<char>(v)};
    if constexpr (std::endian::native == std::endian::big)
        return std::string(be, 4);
    return std::string{be[3], be[2], be[1], be[0]};
}

// The raw value under a key given with its exact stored length, or "<code>".
inline std::string Raw(RecordStore *s, const std::string &key)
{
    char *buf = nullptr;
    int cb = 0;
    std::string out;
    if (QUORBDbGet(s, key.data(), static_cast<int>(key.size()), &buf, &cb) == 0)
        out.assign(buf, static_cast<std::size_t>(cb));
    else
        out = "<" + std::to_string(SLIBErrorGet()) + ">";
    std::free(buf);
    return out;
}

inline int Put(RecordStore *s, const std::string &key, const std::string &value)
{
    return QUORBDbSet(s, key.data(), static_cast<int>(key.size()), value.data(), static_cast<int>(value.size()));
}

} // namespace quor::test
