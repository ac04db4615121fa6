// The FIS directory as a flash image holds it, read independently of the updater's own code so
// that tests and benchmarks check the flash against what they decode themselves. Header only:
// the benchmarks use it without the test support library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quor::test {

struct FisEntry {
    std::string name;
    uint32_t base = 0, size = 0, datalen = 0;
};

// The big-endian word at byte offset at of s.
inline uint32_t FisWord(const std::string &s, size_t at)
{
    auto b = [&](size_t i) { return (uint32_t)(unsigned char)s[at + i]; };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The 256-byte entries from image offset off up to the end record (0xFF) or offset end.
inline std::vector<FisEntry> FisDirectory(const std::string &image, uint64_t off, uint64_t end)
{
    std::vector<FisEntry> out;
    for (; off + 256 <= end; off += 256) {
        if ((unsigned char)image[off] == 0xFF)
            break;
        FisEntry e;
        e.name = std::string(image.data() + off, strnlen(image.data() + off, 16));
        e.base = FisWord(image, off + 16);
        e.size = FisWord(image, off + 24);
        e.datalen = FisWord(image, off + 32);
        out.push_back(e);
    }
    return out;
}

inline const FisEntry *FindFisEntry(const std::vector<FisEntry> &dir, const std::string &name)
{
    for (const FisEntry &e : dir)
        if (e.name == name)
            return &e;
    return nullptr;
}

} // namespace quor::test
