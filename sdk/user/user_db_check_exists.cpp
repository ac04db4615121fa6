/*
 * Reports whether a name has an account record, as 1 or 0, and can also copy out the name as
 * stored, which is the text before the first colon of that record.
 */
#include <quor/error.h>
#include <quor/user.h>

#include <cstring>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORUserDBCheckExists(PUserDb pUserDb, const char *szName, int cbName, char *szNameOut, int cbNameOut)
{
    // Bad input returns 0, the same value as a missing account; only the error code set here tells
    // the two apart.
    if (!pUserDb || !szName || cbName <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return 0;
    }
    Buf pw;
    if (account_record(pUserDb->pPWDName, szName, cbName, pw) < 0)
        return 0;
    if (!szNameOut)
        return 1;
    std::string_view line = pw.view();
    std::size_t colon = line.find(':');
    // The name and its terminator must fit. A record "ab:..." has its colon at 2, so it needs
    // cbNameOut of at least 3.
    if (cbNameOut <= 0 || colon == std::string_view::npos || colon >= static_cast<std::size_t>(cbNameOut)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return 0;
    }
    std::memcpy(szNameOut, line.data(), colon);
    szNameOut[colon] = '\0';
    return 1;
}
