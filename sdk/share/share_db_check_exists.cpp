/*
 * Looks up an upper-cased key and returns 1 when it is present and 0 otherwise, optionally copying
 * the stored name in its original case.
 */
#include <quor/error.h>
#include <quor/share.h>

#include <cstdlib>
#include <cstring>

#include "share_internal.h"

using namespace quor::share;

extern "C" int QUORShareDBCheckExists(PShareDb pShareDb, const char *szUpperName, int cbName, char *szNameOut,
                                      int cbNameOut)
{
    if (!pShareDb || !pShareDb->pStore || !szUpperName || cbName <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return 0;
    }
    Buf value;
    // cbName must count the terminator, because the set and delete calls store keys with it.
    if (QUORBDbGet(pShareDb->pStore, szUpperName, cbName, &value.p, &value.cb) < 0) {
        if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
            QUOR_ERR(QUOR_ERR_SHARE_NOT_FOUND);
        return 0;
    }
    if (!szNameOut)
        return 1;
    PShareRecord r = nullptr;
    if (QUORShareDBUnPack(value.p, value.cb, &r) < 0) {
        std::free(r);
        return 0;
    }
    std::size_t n = std::strlen(r->szName);
    // The name must fit with its terminator: "Photos" needs a cbNameOut of at least 7.
    if (cbNameOut <= 0 || n >= static_cast<std::size_t>(cbNameOut)) {
        std::free(r);
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return 0;
    }
    std::memcpy(szNameOut, r->szName, n + 1);
    std::free(r);
    return 1;
}
