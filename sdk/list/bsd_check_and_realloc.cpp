/*
 * Grows a caller's buffer to at least cbNeed bytes and records that size in *pcbAlloc; a buffer
 * already large enough is left as it is.
 */
#include <quor/error.h>
#include <quor/list.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

extern "C" int QUORCheckAndRealloc(void **ppData, int *pcbAlloc, int cbNeed)
{
    if (!ppData || !pcbAlloc || cbNeed <= 0 || (*ppData && *pcbAlloc <= 0)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (!*ppData) {
        *ppData = std::calloc(1, static_cast<size_t>(cbNeed));
        if (!*ppData) {
            int err = errno;
            syslog(LOG_ERR, "%s:%d NULL == *ppData, NULL == malloc(%d). errno=%d/%m", QUOR_FILE, __LINE__, cbNeed, err);
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
    } else if (*pcbAlloc >= cbNeed) {
        return 0;
    } else {
        void *p = std::realloc(*ppData, static_cast<size_t>(cbNeed));
        if (!p) {
            int err = errno;
            syslog(LOG_ERR, "%s:%d NULL != *ppData, cbNeed=[%d] > *pcbAlloc=[%d]. errno=%d/%m", QUOR_FILE, __LINE__,
                   cbNeed, *pcbAlloc, err);
            // On failure the old block is freed and *ppData is set to null, so the caller's
            // earlier pointer must not be used again.
            std::free(*ppData);
            *ppData = nullptr;
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        *ppData = p;
    }
    *pcbAlloc = cbNeed;
    return 0;
}
