/*
 * Implements the UTF-16 helpers on top of ICU. toUtf16, upper and toUtf8 each allocate their
 * output into a HeapPtr sized to a bound on its length, and each returns the length through a
 * reference, so one's output fits the next one's input. deliver copies a finished UTF-8 result
 * into a caller's buffer.
 */
#include "unicode_internal.h"

#include <quor/error.h>

#include <unicode/ustring.h>

#include <climits>
#include <cstring>

namespace quor::unicode {

bool toUtf16(const char *in, HeapPtr<UChar> &out, int32_t &len)
{
    size_t bytes = std::strlen(in);
    // Keeps bytes*2+1 within int32.
    if (bytes > (INT32_MAX - 1) / 2) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return false;
    }
    // Each UTF-8 byte yields at most one UTF-16 unit, so this bound is ample. 3 bytes give cap 7.
    int32_t cap = static_cast<int32_t>(bytes) * 2 + 1;
    out.reset(static_cast<UChar *>(std::malloc(sizeof(UChar) * static_cast<size_t>(cap))));
    if (!out) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    // len receives the number of units written, without the terminator.
    u_strFromUTF8(out.get(), cap, &len, in, static_cast<int32_t>(bytes), &status);
    if (U_FAILURE(status)) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return false;
    }
    return true;
}

bool upper(const UChar *in, int32_t len, HeapPtr<UChar> &out, int32_t &outLen)
{
    // Upper-casing may lengthen the text (sharp s becomes SS): retry once with the size asked.
    int32_t cap = len + 1;
    // The first try uses len+1. On overflow, ICU's outLen is the size needed, and the second try
    // uses it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.reset(static_cast<UChar *>(std::malloc(sizeof(UChar) * static_cast<size_t>(cap))));
        if (!out) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return false;
        }
        UErrorCode status = U_ZERO_ERROR;
        outLen = u_strToUpper(out.get(), cap, in, len, kRootLocale, &status);
        // The outLen check keeps outLen+1 from overflowing.
        if (status == U_BUFFER_OVERFLOW_ERROR && outLen < INT32_MAX) {
            cap = outLen + 1;
            continue;
        }
        // Any other error, or an overflow on the second try, ends in OPERATION_FAILED.
        if (U_FAILURE(status))
            break;
        return true;
    }
    QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
    return false;
}

bool toUtf8(const UChar *in, int32_t len, HeapPtr<char> &out, int32_t &outLen)
{
    // Keeps len*6+1 within int32.
    if (len > (INT32_MAX - 1) / 6) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return false;
    }
    // A UTF-16 unit gives at most three UTF-8 bytes, so six per unit is ample. len 4 gives cap 25.
    int32_t cap = len * 6 + 1;
    out.reset(static_cast<char *>(std::malloc(static_cast<size_t>(cap))));
    if (!out) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.get(), cap, &outLen, in, len, &status);
    if (U_FAILURE(status)) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return false;
    }
    return true;
}

// With len 5, cbOut 6 copies the result, while cbOut 5 empties out and still returns 5. A caller
// therefore detects a short buffer by result >= cbOut. With cbOut 0 or less, nothing is written.
int deliver(const char *result, int32_t len, char *out, int cbOut)
{
    if (cbOut > 0) {
        if (len < cbOut) {
            std::memcpy(out, result, static_cast<size_t>(len));
            out[len] = '\0';
        } else {
            out[0] = '\0';
        }
    }
    return len;
}

} // namespace quor::unicode
