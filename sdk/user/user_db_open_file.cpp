/*
 * Opens the kStores user stores named by a prefix into a handle through the shared set helper,
 * with QUORUserDBClose given to undo a partial open.
 */
#include <quor/error.h>
#include <quor/user.h>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORUserDBOpenFile(PUserDb *ppUserDb, const char *szPrefix)
{
    return quor::store::open_set_file<kStores>(ppUserDb, szPrefix, cache(), from_array, QUORUserDBClose, QUOR_FILE,
                                               __LINE__);
}
