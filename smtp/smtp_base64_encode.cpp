/*
 * Base64-encodes bytes with nettle's raw encoder into a malloc'd buffer with a terminator added at
 * the encoded length; null data or a negative length gives nullptr.
 */
#include <cstdint>
#include <cstdlib>

#include <nettle/base64.h>

#include "quorsmtp.h"

extern "C" char *SzBase64Encode(const char *pData, int cbData)
{
    if (!pData || cbData < 0)
        return nullptr;
    std::size_t len = static_cast<std::size_t>(cbData);
    auto *out = static_cast<char *>(std::malloc(BASE64_ENCODE_RAW_LENGTH(len) + 1));
    if (!out)
        return nullptr;
    base64_encode_raw(out, len, reinterpret_cast<const uint8_t *>(pData));
    out[BASE64_ENCODE_RAW_LENGTH(len)] = '\0';
    return out;
}
