/*
 * Compares two UTF-8 strings without regard to case. Each is turned into UTF-16 and uppercased,
 * then both are ordered by the shared root collator. The result is -1, 0 or 1, or -2 on bad input
 * or failure.
 */
#include <quor/error.h>
#include <quor/unicode.h>

#include <unicode/ucol.h>

#include "unicode_internal.h"

extern "C" int SLIBUnicodeUTF8StrCaseCmp(const char *szA, const char *szB)
{
    using namespace quor::unicode;
    if (!szA || !szB) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -2;
    }
    UCollator *coll = SLIBUnicodeOpenCollator();
    if (!coll)
        return -2;
    HeapPtr<UChar> a, b, upperA, upperB;
    int32_t aLen, bLen, upperALen, upperBLen;
    if (!toUtf16(szA, a, aLen) || !toUtf16(szB, b, bLen) || !upper(a.get(), aLen, upperA, upperALen) ||
        !upper(b.get(), bLen, upperB, upperBLen))
        return -2;
    switch (ucol_strcoll(coll, upperA.get(), upperALen, upperB.get(), upperBLen)) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    // UCOL_EQUAL ends here.
    default:
        return 0;
    }
}
