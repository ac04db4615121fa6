#include <quor/error.h>
#include <quor/user.h>

#include <cstring>

#include "user_internal.h"

using namespace quor::user;

// The range starts above the last system account (1025, or 1026 with guest support): an id
// handed out here always belongs to an account that can be deleted and renamed.
extern "C" int QUORUserGetFreeUid(PUserDb pUserDb)
{
    if (!pUserDb || !pUserDb->pPWDUID) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return free_id(pUserDb->pPWDUID, QUOR_USER_KEY_CURRENT_UID, QUOR_USER_KEY_CURRENT_UID_LEN, system_uid_max() + 1,
                   QUOR_USER_UID_MAX, QUOR_ERR_NO_FREE_USER_ID);
}
