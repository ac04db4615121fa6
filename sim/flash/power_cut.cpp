/*
 * Simulates what NOR flash holds after power fails part way through an erase or a program, using a
 * splitmix64 generator so that one seed always reproduces the same bits. Fraction turns each draw
 * into a uniform double, and Bits uses it to set each bit of a byte with a given probability.
 * CutErase and CutProgram apply the finished blocks or words in full and the interrupted one bit
 * by bit.
 */
#include "sim/flash/power_cut.h"

#include <algorithm>

namespace quor::sim::flash {

uint64_t CutDraw::Next()
{
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double CutDraw::Fraction()
{
    // The top 53 bits divided by 2^53 give every value a double can hold exactly in [0, 1).
    return static_cast<double>(Next() >> 11) / static_cast<double>(1ull << 53);
}

namespace {

// A byte whose bits are each set with probability p.
unsigned char Bits(double p, CutDraw &draw)
{
    unsigned char b = 0;
    for (int i = 0; i < 8; ++i)
        if (draw.Fraction() < p)
            b = static_cast<unsigned char>(b | 1u << i);
    return b;
}

} // namespace

void CutErase(unsigned char *data, size_t size, size_t blockSize, double done, CutDraw &draw)
{
    if (size == 0 || blockSize == 0)
        return;
    size_t blocks = (size + blockSize - 1) / blockSize;
    // With done 0.5 over 3 blocks, at is 1.5: block 0 reads 0xFF, each bit of block 1 is raised
    // with probability 0.5, and block 2 keeps its bytes.
    double at = std::clamp(done, 0.0, 1.0) * static_cast<double>(blocks);
    size_t whole = std::min(blocks, static_cast<size_t>(at));
    std::fill(data, data + std::min(size, whole * blockSize), 0xFF);
    if (whole == blocks)
        return;
    double progress = at - static_cast<double>(whole);
    size_t end = std::min(size, (whole + 1) * blockSize);
    for (size_t i = whole * blockSize; i < end; ++i)
        data[i] = static_cast<unsigned char>(data[i] | Bits(progress, draw));
}

void CutProgram(unsigned char *data, const unsigned char *src, size_t size, double done, CutDraw &draw)
{
    // Work goes by 16-bit words, so with an odd size the last word is a single byte.
    size_t words = (size + 1) / 2;
    double at = std::clamp(done, 0.0, 1.0) * static_cast<double>(words);
    size_t whole = std::min(words, static_cast<size_t>(at));
    size_t bytes = std::min(size, whole * 2);
    for (size_t i = 0; i < bytes; ++i)
        data[i] &= src[i];
    if (whole == words)
        return;
    // The word under way: each of the zeros it is to get has come with the word's progress.
    double progress = at - static_cast<double>(whole);
    for (size_t i = bytes; i < std::min(size, bytes + 2); ++i)
        data[i] &= static_cast<unsigned char>(src[i] | Bits(1.0 - progress, draw));
}

} // namespace quor::sim::flash
