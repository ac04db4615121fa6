#include <quor/backup.h>

#include <cstdint>
#include <string_view>

#include <nettle/base64.h>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool in_alphabet(char c)
{
    return c != '\0' && kAlphabet.find(c) != std::string_view::npos;
}

} // namespace

// nettle decodes; this layer keeps the appliance's stricter and looser points: no blanks or
// line ends, "=" only where a group ends the text, a text in whole groups of four, the bits a
// padded group leaves over ignored (nettle refuses them when it sees the "="), and the output
// cut at the caller's room.
extern "C" int SLIBBase64Decode(const char *szText, int cbText, void *pOut, int *pcbOut)
{
    const int room = pcbOut && pOut && *pcbOut > 0 ? *pcbOut : 0;
    auto *out = static_cast<unsigned char *>(pOut);
    int written = 0;
    bool valid = szText && cbText >= 0;
    int i = 0;
    for (; valid && i + 4 <= cbText; i += 4) {
        const bool last = i + 4 == cbText;
        // "=" stands only at the end of the text: as the fourth character, or the third and fourth.
        int pad = 0;
        if (last && szText[i + 3] == '=')
            pad = szText[i + 2] == '=' ? 2 : 1;
        const int chars = 4 - pad;
        for (int k = 0; k < chars && valid; ++k)
            valid = in_alphabet(szText[i + k]);
        if (!valid)
            break;
        // The group without its "=": nettle gives the whole bytes and keeps the rest bits unread.
        base64_decode_ctx ctx;
        base64_decode_init(&ctx);
        std::uint8_t bytes[BASE64_DECODE_LENGTH(4)];
        std::size_t n = sizeof bytes;
        base64_decode_update(&ctx, &n, bytes, static_cast<std::size_t>(chars), szText + i);
        for (std::size_t k = 0; k < n && written < room; ++k)
            out[written++] = bytes[k];
    }
    // A last group of fewer than four characters is never complete.
    if (valid && i != cbText)
        valid = false;
    if (pcbOut)
        *pcbOut = written;
    return valid ? 1 : 0;
}
