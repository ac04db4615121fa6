// The auto-block list file spelled out byte by byte, for the list-format tests of both kinds
// (tests/unit/ and tests/appliance/).
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace quor::test {

// One entry spelled out: the time's bytes most significant first, then the address's octets.
inline std::string Entry(uint32_t time, std::initializer_list<int> octets)
{
    std::string e{static_cast<char>(time >> 24), static_cast<char>(time >> 16), static_cast<char>(time >> 8),
                  static_cast<char>(time)};
    for (int o : octets)
        e += static_cast<char>(o);
    return e;
}

inline std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

constexpr uint32_t kDay = 86400;

} // namespace quor::test
