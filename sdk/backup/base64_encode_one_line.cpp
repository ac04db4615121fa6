#include <quor/backup.h>
#include <quor/error.h>

#include <cstdint>
#include <cstring>

#include <nettle/base64.h>

namespace {

constexpr int kOutSize = 2048;
// 511 groups of three make 2044 characters: the most that fits with the terminator.
constexpr int kInMax = (kOutSize - 1) / 4 * 3;
static_assert(BASE64_ENCODE_RAW_LENGTH(kInMax) < kOutSize);

char gszOut[kOutSize];

} // namespace

extern "C" const char *SzBase64EncodeOneLine(const void *pData, int cbData)
{
    if (!pData)
        return nullptr;
    const auto *in = static_cast<const std::uint8_t *>(pData);
    // The input ends at cbData or before a group whose first byte is zero: a text passed with
    // its terminator, or inside a larger buffer, ends at its text.
    int end = 0;
    while (end < cbData && in[end] != 0)
        end += 3;
    if (end > cbData)
        end = cbData;
    if (end > kInMax) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    std::memset(gszOut, 0, sizeof gszOut);
    base64_encode_raw(gszOut, static_cast<std::size_t>(end), in);
    return gszOut;
}
