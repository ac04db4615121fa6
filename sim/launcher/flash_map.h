// The flash as bars on the address axis: the partitions of the FIS directory before and after
// an update, which moved, grew or gave blocks, and the free space between them; for the
// terminal (Unicode blocks, colours on request) and as an SVG picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quor::sim {

struct MapPartition {
    std::string name;
    uint64_t start = 0, size = 0, dataLength = 0; // flash addresses and bytes
    bool rewritten = false;                       // after: the update writes it
};

struct FlashMap {
    std::string title;
    uint64_t base = 0, size = 0, erase = 0x10000; // the flash, [base, base + size)
    std::vector<MapPartition> before, after;
};

// The partitions of a FIS directory as it lies on the flash (packed 256-byte records up to the
// end record).
std::vector<MapPartition> PartitionsOfDirectory(const std::string &raw);

// How a partition changed, by name, from before to after.
struct MapChange {
    bool moved = false, rewritten = false, added = false, removed = false;
    int64_t blocks = 0; // grown (+) or given to others (-), in erase blocks
};
MapChange ChangeOf(const FlashMap &map, const std::string &name);

std::string FormatMapTerminal(const FlashMap &map, bool colour, int width = 64);
std::string FormatMapSvg(const FlashMap &map);

} // namespace quor::sim
