#include <quor/error.h>
#include <quor/lock.h>

#include "user_internal.h"

namespace quor::user {

int Session::begin(int lockRequest)
{
    if (ErrSLIBFileLock(lockRequest, 5) < 0) {
        QUOR_ERR(QUOR_ERR_LOCK_FAILED);
        return -1;
    }
    bits_ = lockRequest & ~QUOR_LOCK_MODE_MASK;
    db = QUORUserDBOpen();
    if (!db) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    return 0;
}

void Session::close()
{
    QUORUserDBClose(db);
    db = nullptr;
}

int Session::end(int result)
{
    close();
    if (bits_) {
        int bits = bits_;
        bits_ = 0;
        if (ErrSLIBFileUnlock(bits) < 0) {
            QUOR_ERR(QUOR_ERR_UNLOCK_FAILED);
            return -1;
        }
    }
    return result;
}

Session::~Session()
{
    end(0);
}

bool is_rename(const char *szOld, const PUserRecord pUser)
{
    return szOld && pUser && pUser->szName && std::string_view(szOld) != pUser->szName;
}

} // namespace quor::user
