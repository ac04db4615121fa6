/*
 * Ignores the language and always gives the root locale, returning 1. pszLocale may be null.
 */
#include <quor/unicode.h>

#include "unicode_internal.h"

extern "C" int SLIBUnicodeGetLocale(const char * /*szLang*/, const char **pszLocale)
{
    if (pszLocale)
        *pszLocale = quor::unicode::kRootLocale;
    return 1;
}
