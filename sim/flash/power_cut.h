// What a NOR part holds when its power fails part way through an operation: the erase blocks
// before the one being worked on are done, the rest untouched, and that one is partly erased
// or partly programmed. Draws are reproducible: the same seed gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quor::sim::flash {

// Timing of a real part for the driver's "timing" command: about 700 ms to erase a 64 KiB
// block, 12 us to program and 90 ns to read a 16-bit word.
inline constexpr char kRealNorTiming[] = "700000 12000 90 2";

// Reproducible draws from a seed.
class CutDraw {
public:
    explicit CutDraw(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    double Fraction(); // in [0, 1)
private:
    uint64_t state_;
};

// An erase of [data, data + size) stopped after done (0..1) of its time: the blocks before
// the one under way read 0xFF, that block has each bit raised with probability of its own
// progress, the rest keep their bytes.
void CutErase(unsigned char *data, size_t size, size_t blockSize, double done, CutDraw &draw);

// Programming of src into [data, data + size) stopped after done of its time: the words before
// the one under way are programmed (NOR: only ones turn to zeros), that word has some of its
// zeros, the rest are untouched.
void CutProgram(unsigned char *data, const unsigned char *src, size_t size, double done, CutDraw &draw);

} // namespace quor::sim::flash
