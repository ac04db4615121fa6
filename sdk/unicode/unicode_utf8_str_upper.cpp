/*
 * Uppercases UTF-8 by a round trip through UTF-16 and hands the result to deliver, which fills the
 * caller's buffer.
 */
#include <quor/error.h>
#include <quor/unicode.h>

#include "unicode_internal.h"

extern "C" int SLIBUnicodeUTF8StrUpper(const char *szIn, char *szOut, int cbOut)
{
    using namespace quor::unicode;
    if (!szIn || cbOut < 0 || (!szOut && cbOut > 0)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // An empty input skips all three conversions.
    if (!*szIn)
        return deliver("", 0, szOut, cbOut);
    HeapPtr<UChar> wide, upperWide;
    HeapPtr<char> result;
    int32_t wideLen, upperLen, resultLen;
    if (!toUtf16(szIn, wide, wideLen) || !upper(wide.get(), wideLen, upperWide, upperLen) ||
        !toUtf8(upperWide.get(), upperLen, result, resultLen))
        return -1;
    return deliver(result.get(), resultLen, szOut, cbOut);
}
