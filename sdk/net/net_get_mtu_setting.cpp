/*
 * Reads an interface's current MTU with a request on a datagram socket. A name that does not fit
 * returns -1. A socket or query failure returns 0 with the error code set.
 */
#include <quor/error.h>
#include <quor/net.h>

#include <cstring>
#include <sys/ioctl.h>
#include <syslog.h>

#include "net/net_ifreq.h"

extern "C" int SLIBNetGetMTUSetting(const char *szIf)
{
    struct ifreq ifr;
    if (!quor::NetIfreqInit(ifr, szIf)) {
        syslog(LOG_ERR, "%s:%d interface name is too long", QUOR_FILE, __LINE__);
        return -1;
    }
    quor::NetSocket sock;
    if (sock.fd < 0 || ioctl(sock.fd, SIOCGIFMTU, &ifr) != 0) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return 0;
    }
    return ifr.ifr_mtu;
}
