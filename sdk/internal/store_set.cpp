#include "store_set.h"

#include <quor/lock.h>

namespace quor::store {

int LockHold::take(int lockRequest)
{
    if (ErrSLIBFileLock(lockRequest, 5) < 0) {
        QUOR_ERR(QUOR_ERR_LOCK_FAILED);
        return -1;
    }
    bits_ = lockRequest & ~QUOR_LOCK_MODE_MASK;
    return 0;
}

int LockHold::release()
{
    if (!bits_)
        return 0;
    int bits = bits_;
    bits_ = 0;
    if (ErrSLIBFileUnlock(bits) < 0) {
        QUOR_ERR(QUOR_ERR_UNLOCK_FAILED);
        return -1;
    }
    return 0;
}

} // namespace quor::store
