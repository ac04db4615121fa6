/*
 * Splits a dotted IPv4 text into four ints and returns how many parts were read before the first
 * bad one, so 4 means success.
 */
#include <quor/error.h>
#include <quor/net.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" int SLIBNetSepIP(const char *sz, int rgOut[4])
{
    if (!sz || !rgOut) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return 0;
    }
    // Only the first 31 characters of the input are looked at.
    char szCopy[32];
    std::strncpy(szCopy, sz, sizeof(szCopy) - 1);
    szCopy[sizeof(szCopy) - 1] = '\0';

    const char *p = szCopy;
    for (int i = 0; i < 4; ++i) {
        char *end;
        errno = 0;
        long v = std::strtol(p, &end, 0); // base 0: "0x" hexadecimal, leading "0" octal
        const char want = i < 3 ? '.' : '\0';
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX || *end != want) {
            QUOR_ERR(QUOR_ERR_BAD_IP_ADDRESS);
            // For "10.0.x.1", parts 10 and 0 are stored and 2 is returned; strtol also accepts
            // leading spaces and signs.
            return i;
        }
        rgOut[i] = static_cast<int>(v);
        p = end + 1;
    }
    return 4;
}
