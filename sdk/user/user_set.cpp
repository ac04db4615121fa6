/*
 * Changes or creates one account as a one-entry QUORUserSetList call; a null record raises bad
 * parameter.
 */
#include <quor/error.h>
#include <quor/user.h>

extern "C" int QUORUserSet(const char *szOldName, PUserRecord pUser)
{
    if (!pUser) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const char *olds[1] = {szOldName};
    PUserRecord users[1] = {pUser};
    return QUORUserSetList(olds, users, 1);
}
