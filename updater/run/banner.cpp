#include "updater/updater.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// The banner is kept out of the binary's plain strings: each character is stored as a 32-bit
// word lowered by a key, and put back just before it is printed.
template <size_t N> consteval std::array<uint32_t, N - 1> scramble(const char (&text)[N], uint32_t key)
{
    std::array<uint32_t, N - 1> words{};
    for (size_t i = 0; i + 1 < N; ++i)
        words[i] = static_cast<unsigned char>(text[i]) - key;
    return words;
}

constexpr auto kBannerHead = scramble("Appliance updater, ", 1);
constexpr auto kBannerTail = scramble(" edition. Flash and settings update.", 3);
static_assert(kBannerHead.size() == 19 && kBannerTail.size() == 36);

template <size_t N> void printScrambled(const std::array<uint32_t, N> &words, uint32_t key)
{
    for (uint32_t word : words)
        std::putchar(static_cast<int>(word + key));
}

} // namespace

extern "C" void UPDTPrintHelp(void)
{
    printScrambled(kBannerHead, 1);
    std::printf("%d", 2009);
    printScrambled(kBannerTail, 3);
    std::printf("\n");
    std::printf("updater [-h][-g][-v vol]\n");
    std::printf(" -g: for group update\n");
    std::printf(" -v: specify an avaible volume for upgrade task.\n");
}
