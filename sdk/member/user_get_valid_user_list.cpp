/*
 * Normalises a NULL-terminated array of user names against the user database alone. It opens that
 * database, runs the shared normaliser without a group database, and closes the database whatever
 * the result.
 */
#include <quor/error.h>
#include <quor/member.h>

#include "member_internal.h"

extern "C" int QUORUserGetValidUserList(const char *const *rgszNames, char **ppBuf, int *pcbBuf)
{
    if (!rgszNames || !ppBuf || !pcbBuf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    std::vector<std::string_view> names;
    // The array ends at its first NULL pointer. Each name is viewed in place, so rgszNames must
    // stay valid for the whole call.
    for (int i = 0; rgszNames[i]; ++i)
        names.emplace_back(rgszNames[i]);
    PUserDb users = QUORUserDBOpen();
    if (!users) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    int r = quor::member::normalise(names, ppBuf, pcbBuf, nullptr, users);
    QUORUserDBClose(users);
    return r;
}
