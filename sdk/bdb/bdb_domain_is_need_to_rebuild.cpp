#include <quor/bdb.h>
#include <quor/error.h>

#include <cstdint>
#include <ctime>

extern "C" int QUORBDbDomainIsNeedToRebuild(RecordStore *pStore)
{
    auto now = static_cast<uint32_t>(time(nullptr));
    int stored = 0;
    if (QUORBDbDomainExpireTimeGet(pStore, &stored) < 0)
        return SLIBErrorGet() == QUOR_ERR_NOT_FOUND ? 1 : 0;
    // Unsigned difference: a time in the future wraps to a large age and counts as expired.
    return now - static_cast<uint32_t>(stored) > QUOR_BDB_DOMAIN_EXPIRE ? 1 : 0;
}
