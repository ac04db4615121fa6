#include <quor/backup.h>
#include <quor/error.h>

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kOutSize = 2048;
// 511 groups of three make 2044 characters: the most that fits with the terminator.
constexpr int kInMax = (kOutSize - 1) / 4 * 3;

char gszOut[kOutSize];

} // namespace

extern "C" const char *SzBase64EncodeOneLine(const void *pData, int cbData)
{
    if (!pData)
        return nullptr;
    const auto *in = static_cast<const unsigned char *>(pData);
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
    char *out = gszOut;
    for (int i = 0; i < end; i += 3) {
        const int n = end - i < 3 ? end - i : 3;
        const unsigned b0 = in[i], b1 = n > 1 ? in[i + 1] : 0, b2 = n > 2 ? in[i + 2] : 0;
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        *out++ = n > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
        *out++ = n > 2 ? kAlphabet[b2 & 0x3F] : '=';
    }
    return gszOut;
}
