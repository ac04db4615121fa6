#include "eventlog/eventlog_internal.h"

namespace quor::eventlog {

// The one place where the event log asks the user database for a name. Until the user
// operations are part of this library no record can be found, and the event is recorded
// with an empty user name, as for any id the database does not know.
bool UserNameForUid(uid_t, std::string &)
{
    return false;
}

} // namespace quor::eventlog
