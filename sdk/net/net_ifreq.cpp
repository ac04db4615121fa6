/*
 * Zeroes the request, then copies the interface name. Because a name must be shorter than
 * IFNAMSIZ, the zeroing leaves it terminated.
 */
#include "net/net_ifreq.h"

#include <quor/error.h>

#include <cstring>

namespace quor {

bool NetIfreqInit(struct ifreq &ifr, const char *szIf)
{
    std::memset(&ifr, 0, sizeof(ifr));
    if (!szIf || !*szIf || std::strlen(szIf) >= IFNAMSIZ) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return false;
    }
    std::memcpy(ifr.ifr_name, szIf, std::strlen(szIf));
    return true;
}

} // namespace quor
