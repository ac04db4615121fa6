/*
 * Releases the lock bits named in bits, ignoring the mode part, and reports QUOR_ERR_UNLOCK_FAILED
 * when release returns false.
 */
#include <quor/error.h>
#include <quor/lock.h>

#include "lock_table.h"

extern "C" int ErrSLIBFileUnlock(int bits)
{
    if (!quor::lock::release(static_cast<unsigned>(bits) & ~static_cast<unsigned>(QUOR_LOCK_MODE_MASK))) {
        QUOR_ERR(QUOR_ERR_UNLOCK_FAILED);
        return -1;
    }
    return 0;
}
