/*
 * Counts code points by converting to UTF-16 first, so a surrogate pair counts as one; -1 on
 * error.
 */
#include <quor/error.h>
#include <quor/unicode.h>

#include <unicode/ustring.h>

#include "unicode_internal.h"

extern "C" int SLIBUnicodeUTF8StrCountChar(const char *szIn)
{
    using namespace quor::unicode;
    if (!szIn) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    HeapPtr<UChar> wide;
    int32_t len;
    if (!toUtf16(szIn, wide, len))
        return -1;
    return u_countChar32(wide.get(), len);
}
