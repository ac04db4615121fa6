/*
 * Opens the root-locale ICU collator on first use and returns that same instance afterwards; a
 * failed open is reported, and the next call tries again.
 */
#include <quor/error.h>
#include <quor/unicode.h>

#include <unicode/ucol.h>

#include "unicode_internal.h"

extern "C" UCollator *SLIBUnicodeOpenCollator(void)
{
    static UCollator *cached = nullptr;
    if (!cached) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator *coll = ucol_open(quor::unicode::kRootLocale, &status);
        if (U_FAILURE(status) || !coll) {
            QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
            return nullptr;
        }
        cached = coll;
    }
    return cached;
}
