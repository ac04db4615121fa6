/*
 * Joins the non-null items, each followed by szSep, into *pszBuf, then overwrites the last
 * separator with the terminator. The buffer is grown with realloc when it is absent or too short,
 * and *pcbBuf is kept equal to its size.
 */
#include <quor/error.h>
#include <quor/str.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

extern "C" int SLIBStrJoin(const char *const *rgszItem, int nItem, const char *szSep, char **pszBuf, int *pcbBuf)
{
    // An existing buffer must come with a positive size.
    if (!rgszItem || nItem <= 0 || !szSep || !pszBuf || !pcbBuf || (*pszBuf && *pcbBuf <= 0)) {
        syslog(LOG_ERR, "%s:%d Bad parameters!!", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    size_t sepLen = std::strlen(szSep);
    int64_t sum = 0;
    // sum counts one separator per non-null item, which is one more than the result needs. For
    // "ab","c" with ",", sum is 5, the buffer is 6, the text written is "ab,c,", and the last ','
    // becomes the NUL.
    for (int i = 0; i < nItem; ++i)
        if (rgszItem[i])
            sum += static_cast<int64_t>(std::strlen(rgszItem[i]) + sepLen);
    // sum is 0 only when every item is null, or every item and the separator are empty.
    if (sum == 0) {
        syslog(LOG_ERR, "%s:%d The input array is empty!!", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (!*pszBuf || *pcbBuf < sum + 1) {
        // sum must fit an int for *pcbBuf. When the realloc fails the old buffer is freed and
        // *pszBuf set to null, so the caller must not keep another pointer to it.
        void *p = sum < INT_MAX ? std::realloc(*pszBuf, static_cast<size_t>(sum) + 1) : nullptr;
        if (!p) {
            std::free(*pszBuf);
            *pszBuf = nullptr;
            syslog(LOG_ERR, "%s:%d Out of memory!!", QUOR_FILE, __LINE__);
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        *pszBuf = static_cast<char *>(p);
        *pcbBuf = static_cast<int>(sum + 1);
    }
    char *out = *pszBuf;
    std::memset(out, 0, static_cast<size_t>(*pcbBuf));
    size_t pos = 0;
    for (int i = 0; i < nItem; ++i) {
        if (!rgszItem[i])
            continue;
        size_t len = std::strlen(rgszItem[i]);
        std::memcpy(out + pos, rgszItem[i], len);
        std::memcpy(out + pos + len, szSep, sepLen);
        pos += len + sepLen;
    }
    // pos - sepLen is where the last separator starts.
    out[pos - sepLen] = '\0';
    return 0;
}
