/*
 * Checks a share name with the shared account-name rule, capped at QUOR_SHARE_NAME_MAX_CHARS
 * characters.
 */
#include <quor/share.h>

#include "internal/account_name.h"

extern "C" int QUORShareNameIsValid(const char *szName)
{
    return quor::AccountNameIsValid(szName, QUOR_SHARE_NAME_MAX_CHARS);
}
