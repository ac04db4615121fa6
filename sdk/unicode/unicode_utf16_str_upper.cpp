/*
 * Uppercases a NUL-terminated UTF-16 string by root-locale rules into the caller's heap buffer.
 * The buffer is grown with realloc when the result and its terminator don't fit in cchOut units.
 * Returns the length in code units, not counting the terminator.
 */
#include <quor/error.h>
#include <quor/unicode.h>

#include <unicode/ustring.h>

#include <cstdlib>

#include "unicode_internal.h"

extern "C" int SLIBUnicodeUTF16StrUpper(const uint16_t *pIn, uint16_t **ppOut, int cchOut)
{
    using namespace quor::unicode;
    if (!pIn || !ppOut || !*ppOut || cchOut <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const auto *in = reinterpret_cast<const UChar *>(pIn);
    // Measured first: a failed attempt into the caller's buffer would clobber an input that
    // shares it.
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToUpper(nullptr, 0, in, -1, kRootLocale, &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    int32_t cap = cchOut;
    // len leaves out the terminator, so an equal size also grows the buffer: cchOut 5 and len 5
    // reallocate to 6 units.
    if (len >= cchOut) {
        // Taken before realloc, which may free the old block; an input sharing the buffer is then
        // read from the new one.
        bool shared = pIn == *ppOut;
        void *p = std::realloc(*ppOut, sizeof(UChar) * (static_cast<size_t>(len) + 1));
        if (!p) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        *ppOut = static_cast<uint16_t *>(p);
        if (shared)
            in = static_cast<const UChar *>(p);
        cap = len + 1;
    }
    status = U_ZERO_ERROR;
    len = u_strToUpper(reinterpret_cast<UChar *>(*ppOut), cap, in, -1, kRootLocale, &status);
    if (U_FAILURE(status)) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    return len;
}
