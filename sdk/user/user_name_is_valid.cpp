/*
 * Checks a user name against the account-name rules and QUOR_USER_NAME_MAX_CHARS.
 */
#include <quor/user.h>

#include "internal/account_name.h"

extern "C" int QUORUserNameIsValid(const char *szName)
{
    return quor::AccountNameIsValid(szName, QUOR_USER_NAME_MAX_CHARS);
}
