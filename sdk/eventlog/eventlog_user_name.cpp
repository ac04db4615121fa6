#include <quor/error.h>
#include <quor/user.h>

#include <cstdlib>

#include "eventlog/eventlog_internal.h"

namespace quor::eventlog {

// The one place where the event log asks the user database for a name. The lookup takes the
// account lock shared, like every reader; a process that holds it already (even exclusively)
// just counts one more hold. An unknown id is no failure of the event: the caller's error
// record is left as it was, so that an event logged on a failure path does not hide the cause.
bool UserNameForUid(uid_t uid, std::string &name)
{
    const int code = SLIBErrorGet();
    const char *file = SLIBErrorGetFile();
    const int line = SLIBErrorGetLine();
    PUserRecord pUser = nullptr;
    if (QUORUserGetByUid(static_cast<int>(uid), &pUser) != 0) {
        std::free(pUser);
        SLIBErrorSet(code, file, line);
        return false;
    }
    name = pUser->szName ? pUser->szName : "";
    std::free(pUser);
    return true;
}

} // namespace quor::eventlog
