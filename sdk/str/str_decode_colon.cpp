/*
 * Reverses SLIBStrEncodeColon: ";," becomes ':' and ";;" becomes ';'. Returns the decoded length.
 */
#include <quor/error.h>
#include <quor/str.h>

#include <cstdint>
#include <cstring>

extern "C" int SLIBStrDecodeColon(const char *szIn, char *szOut, int cbOut)
{
    if (!szIn || !szOut || szIn == szOut) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Decoding never lengthens the text, so strlen+1 bytes are enough. "a;,b" (4 bytes) needs
    // cbOut 5 and gives "a:b" with result 3.
    if (cbOut < static_cast<int64_t>(std::strlen(szIn)) + 1) {
        QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    int pos = 0;
    for (const char *p = szIn; *p; ++p) {
        if (*p != ';') {
            szOut[pos++] = *p;
            continue;
        }
        // Only ";," and ";;" are escapes; anything else ends the text.
        if (p[1] == ',')
            szOut[pos++] = ':';
        else if (p[1] == ';')
            szOut[pos++] = ';';
        else
            break;
        // Skips the second character of the escape.
        ++p;
    }
    szOut[pos] = '\0';
    return pos;
}
