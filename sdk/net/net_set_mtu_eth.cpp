/*
 * Sets an interface's MTU at once through the SIOCSIFMTU ioctl, taking the value as decimal text.
 */
#include <quor/error.h>
#include <quor/net.h>

#include <charconv>
#include <cstring>
#include <sys/ioctl.h>

#include "net/net_ifreq.h"

extern "C" int SLIBNetSetMTUEth(const char *szValue, const char *szIf)
{
    struct ifreq ifr;
    if (!szValue || !quor::NetIfreqInit(ifr, szIf)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int mtu = 0;
    const char *end = szValue + std::strlen(szValue);
    // The whole text must be a plain positive decimal: "1500" passes, while "+1500", " 1500",
    // "1500\n" and "0" are refused.
    auto [p, ec] = std::from_chars(szValue, end, mtu, 10);
    if (ec != std::errc() || p != end || mtu <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    ifr.ifr_mtu = mtu;
    quor::NetSocket sock;
    if (sock.fd < 0 || ioctl(sock.fd, SIOCSIFMTU, &ifr) != 0) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    return 0;
}
