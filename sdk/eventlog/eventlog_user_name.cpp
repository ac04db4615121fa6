#include <quor/error.h>
#include <quor/user.h>

#include <cstdlib>

#include "eventlog/eventlog_internal.h"

namespace quor::eventlog {

// The one place where the event log asks the user database for a name. The lookup takes the
// account lock shared, like every reader; a process that holds it already (even exclusively)
// just counts one more hold. The lookup is no part of the caller's work: the caller's error
// record is left as it was (an unknown id is no failure of the event), so that an event logged
// on a failure path does not hide its cause.
bool UserNameForUid(uid_t uid, std::string &name)
{
    const int code = SLIBErrorGet();
    const char *file = SLIBErrorGetFile();
    const int line = SLIBErrorGetLine();
    PUserRecord pUser = nullptr;
    const bool found = QUORUserGetByUid(static_cast<int>(uid), &pUser) == 0;
    if (found)
        name = pUser->szName ? pUser->szName : "";
    std::free(pUser);
    if (SLIBErrorGet() != code || SLIBErrorGetFile() != file || SLIBErrorGetLine() != line)
        SLIBErrorSet(code, file, line);
    return found;
}

} // namespace quor::eventlog
