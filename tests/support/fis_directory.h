// The FIS directory as a flash image holds it, decoded with the MTD layer's codec, the one
// owner of that format. Header only: the benchmarks use it without the test support library.
#pragma once

#include "mtd/mtd.h"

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
    return QUORFISGetU32(reinterpret_cast<const unsigned char *>(s.data()), static_cast<unsigned>(at));
}

// The 256-byte entries from image offset off up to the end record (0xFF) or offset end.
inline std::vector<FisEntry> FisDirectory(const std::string &image, uint64_t off, uint64_t end)
{
    std::vector<FisEntry> out;
    if (end > image.size())
        end = image.size();
    if (off >= end)
        return out;
    QUORFISDirectory dir = QUORFISDirFromImage(reinterpret_cast<const unsigned char *>(image.data()) + off,
                                               static_cast<size_t>(end - off));
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntry e;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &e);
        char name[QUOR_FIS_NAME_SIZE + 1];
        QUORFISEntryName(QUORFISDirEntry(dir, i), name);
        out.push_back({name, e.ulFlashBase, e.ulSize, e.ulDataLength});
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
