#include "store_set.h"

#include <quor/lock.h>
#include <quor/unicode.h>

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

int upper_key(const char *name, char *out, int size)
{
    if (!name || !*name) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int n = SLIBUnicodeUTF8StrUpper(name, out, size);
    if (n <= 0 || n >= size || !*out) {
        // A name too long for the buffer comes back empty without a code of its own.
        if (n >= size)
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        out[0] = '\0';
        return -1;
    }
    return n;
}

} // namespace quor::store
