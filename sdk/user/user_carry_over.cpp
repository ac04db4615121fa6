// The hand-over of user changes to the group and share databases.
//
// Renames reach the share user lists of the SMB configuration and the group member lists,
// the "smmsp" group follows the network-backup accounts, and the listing of domain users in
// use reads the share write lists and the groups named in them. Those databases own their
// files and their rewrite; these four calls are the only place where the user operations
// reach them. Until a unit carries the group and share databases, nothing names a user there,
// so each call has nothing to change and reports success.
#include <quor/error.h>

#include "user_internal.h"

namespace quor::user::carry {

int modify_smb_conf(PSLIBSZHASH)
{
    return 0;
}

int modify_group(PSLIBSZHASH)
{
    return 0;
}

int smmsp_group_set(const char *, const char *, int)
{
    return 0;
}

int push_domain_users_used(PSLIBSZLIST *)
{
    return 0;
}

} // namespace quor::user::carry
