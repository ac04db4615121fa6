#include <quor/encoding.h>
#include <quor/error.h>
#include <quor/unicode.h>

#include <nettle/des.h>

#include <cstdint>
#include <cstring>

#include "encoding/encoding_internal.h"

namespace {

constexpr int kTextSize = 128;
constexpr uint8_t kLmConstant[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

// Spreads 56 key bits over the high seven bits of eight bytes; DES ignores the low (parity) bit.
void spreadKey(const uint8_t *half, uint8_t *key)
{
    key[0] = half[0] & 0xFE;
    key[1] = static_cast<uint8_t>((half[0] << 7) | (half[1] >> 1));
    key[2] = static_cast<uint8_t>((half[1] << 6) | (half[2] >> 2));
    key[3] = static_cast<uint8_t>((half[2] << 5) | (half[3] >> 3));
    key[4] = static_cast<uint8_t>((half[3] << 4) | (half[4] >> 4));
    key[5] = static_cast<uint8_t>((half[4] << 3) | (half[5] >> 5));
    key[6] = static_cast<uint8_t>((half[5] << 2) | (half[6] >> 6));
    key[7] = static_cast<uint8_t>(half[6] << 1);
    for (int i = 0; i < 8; ++i)
        key[i] &= 0xFE;
}

} // namespace

extern "C" int SLIBEncodingSmbLmHash(const char *szPasswd, unsigned char *pOut, int cbOut)
{
    if (!quor::encoding::smb_hash_args_ok(szPasswd, pOut, cbOut))
        return -1;
    char upper[kTextSize] = {};
    if (SLIBUnicodeUTF8StrUpper(szPasswd, upper, kTextSize) < 0)
        return -1;
    // The producers empty the output when the text does not fit: a password that long has no
    // LM hash rather than the hash of nothing.
    if (*szPasswd && !*upper) {
        QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    int codePage = 0;
    if (QUORConfCodePageGet(QUOR_CP_KIND_WIN, &codePage) < 0)
        return -1;
    char converted[kTextSize] = {};
    if (SLIBUnicodeStrUTF8ToCP(codePage, upper, converted, kTextSize) < 0)
        return -1;
    if (*upper && !*converted) {
        QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    uint8_t text[14] = {};
    std::memcpy(text, converted, strnlen(converted, sizeof text));
    for (int half = 0; half < 2; ++half) {
        uint8_t key[8];
        spreadKey(text + 7 * half, key);
        struct des_ctx ctx;
        // The result only reports a weak key (the empty password gives one); the schedule is
        // set either way and the published hash uses it.
        (void)des_set_key(&ctx, key);
        des_encrypt(&ctx, sizeof kLmConstant, pOut + 8 * half, kLmConstant);
    }
    return 0;
}
