#include <quor/error.h>
#include <quor/unicode.h>

#include <unicode/ucnv.h>

#include <climits>
#include <cstring>

#include "unicode_internal.h"

extern "C" int SLIBUnicodeStrUTF8ToCP(int codePage, const char *szIn, char *szOut, int cbOut)
{
    using namespace quor::unicode;
    if (!szIn || cbOut < 0 || (!szOut && cbOut > 0)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (codePage == QUOR_CP_UTF8) {
        size_t len = std::strlen(szIn);
        if (len > INT_MAX) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }
        return deliver(szIn, static_cast<int32_t>(len), szOut, cbOut);
    }
    UConverter *cnv = SLIBUnicodeOpenConvertor(codePage);
    if (!cnv)
        return -1;
    HeapPtr<UChar> wide;
    int32_t wideLen;
    if (!toUtf16(szIn, wide, wideLen))
        return -1;
    int64_t cap64 = static_cast<int64_t>(ucnv_getMaxCharSize(cnv)) * wideLen + 1;
    if (cap64 > INT32_MAX) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    auto cap = static_cast<int32_t>(cap64);
    HeapPtr<char> result;
    int32_t len = 0;
    // The maximum character size leaves out what a converter writes once, such as the byte
    // order mark of UTF-16: a second pass gets the size the first one asked for.
    for (int attempt = 0; attempt < 2; ++attempt) {
        result.reset(static_cast<char *>(std::malloc(static_cast<size_t>(cap))));
        if (!result) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        // The converter is shared by every call: start from its initial state.
        ucnv_reset(cnv);
        UErrorCode status = U_ZERO_ERROR;
        len = ucnv_fromUChars(cnv, result.get(), cap, wide.get(), wideLen, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && len < INT32_MAX) {
            cap = len + 1;
            continue;
        }
        if (U_FAILURE(status)) {
            QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
            return -1;
        }
        break;
    }
    return deliver(result.get(), len, szOut, cbOut);
}
