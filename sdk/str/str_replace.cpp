/*
 * Replaces only the first occurrence of szOld with szNew, either into szOut or in place in
 * szValue. Returns 1 after a replacement, 0 when szOld is absent, and -1 on error.
 */
#include <quor/error.h>
#include <quor/str.h>

#include <cstdint>
#include <cstring>

extern "C" int SLIBStrReplace(char *szValue, const char *szOld, const char *szNew, char *szOut, int cbSize)
{
    if (!szValue || !szOld || !szNew) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    size_t len = std::strlen(szValue);
    size_t oldLen = std::strlen(szOld);
    size_t newLen = std::strlen(szNew);
    int64_t need = static_cast<int64_t>(len) + static_cast<int64_t>(newLen) - static_cast<int64_t>(oldLen) + 1;
    // The size is checked before the search, as if a replacement happened. "abc" with "b"→"xyz"
    // needs 6, and a smaller cbSize fails even when szOld is absent.
    if (cbSize < need) {
        QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    // An empty szOld matches at the start, so szNew is inserted in front.
    char *hit = std::strstr(szValue, szOld);
    if (!hit)
        return 0;
    size_t head = static_cast<size_t>(hit - szValue);
    const char *tail = hit + oldLen;
    size_t tailLen = len - head - oldLen;
    if (szOut) {
        std::memmove(szOut, szValue, head);
        std::memmove(szOut + head + newLen, tail, tailLen + 1);
        std::memcpy(szOut + head, szNew, newLen);
    } else {
        // The tail is shifted before szNew is written so that a longer szNew does not overwrite
        // it. szValue must have cbSize bytes.
        std::memmove(hit + newLen, tail, tailLen + 1);
        std::memcpy(hit, szNew, newLen);
    }
    return 1;
}
