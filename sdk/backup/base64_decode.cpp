#include <quor/backup.h>

namespace {

// The value of a character of the standard alphabet, or -1.
int value_of(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

extern "C" int SLIBBase64Decode(const char *szText, int cbText, void *pOut, int *pcbOut)
{
    const int room = pcbOut && pOut && *pcbOut > 0 ? *pcbOut : 0;
    auto *out = static_cast<unsigned char *>(pOut);
    int written = 0;
    auto put = [&](unsigned byte) {
        if (written < room)
            out[written++] = static_cast<unsigned char>(byte);
    };
    bool valid = szText && cbText >= 0;
    int i = 0;
    for (; valid && i + 4 <= cbText; i += 4) {
        const bool last = i + 4 == cbText;
        // "=" stands only at the end of the text: as the fourth character, or the third and fourth.
        int pad = 0;
        if (last && szText[i + 3] == '=')
            pad = szText[i + 2] == '=' ? 2 : 1;
        int v[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 - pad && valid; ++k)
            valid = (v[k] = value_of(szText[i + k])) >= 0;
        if (!valid)
            break;
        put((static_cast<unsigned>(v[0]) << 2) | (static_cast<unsigned>(v[1]) >> 4));
        if (pad < 2)
            put(((static_cast<unsigned>(v[1]) & 0x0F) << 4) | (static_cast<unsigned>(v[2]) >> 2));
        if (pad < 1)
            put(((static_cast<unsigned>(v[2]) & 0x03) << 6) | static_cast<unsigned>(v[3]));
    }
    // A last group of fewer than four characters is never complete.
    if (valid && i != cbText)
        valid = false;
    if (pcbOut)
        *pcbOut = written;
    return valid ? 1 : 0;
}
