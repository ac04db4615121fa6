/*
 * Checks a group name with the shared account-name rule, capped at QUOR_GROUP_NAME_MAX_CHARS
 * characters.
 */
#include <quor/group.h>

#include "internal/account_name.h"

extern "C" int QUORGroupNameIsValid(const char *szName)
{
    return quor::AccountNameIsValid(szName, QUOR_GROUP_NAME_MAX_CHARS);
}
