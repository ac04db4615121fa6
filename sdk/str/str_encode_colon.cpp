/*
 * Escapes ':' as ";," and ';' as ";;" into szOut. Returns the encoded length, or -1 when cbOut is
 * too small.
 */
#include <quor/error.h>
#include <quor/str.h>

#include <cstdint>

extern "C" int SLIBStrEncodeColon(const char *szIn, char *szOut, int cbOut)
{
    if (!szIn || !szOut || szIn == szOut) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int64_t pos = 0;
    for (const char *p = szIn; *p; ++p) {
        int need = *p == ':' || *p == ';' ? 2 : 1;
        // Each step needs room for its characters and a NUL. With "a:b" and cbOut 5, pos moves
        // 0→1→3→4, and the NUL lands at byte 4.
        if (pos + need >= cbOut) { // no room for it and the terminator
            QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
            return -1;
        }
        if (*p == ':') {
            szOut[pos++] = ';';
            szOut[pos++] = ',';
        } else if (*p == ';') {
            szOut[pos++] = ';';
            szOut[pos++] = ';';
        } else {
            szOut[pos++] = *p;
        }
    }
    // Reached with an empty input and a cbOut of 0 or less.
    if (pos >= cbOut) {
        QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    szOut[pos] = '\0';
    return static_cast<int>(pos);
}
