/*
 * Fills in an interface's speed, duplex and MTU. Speed and duplex come from an ethtool settings
 * query on a datagram socket, and the MTU comes from SLIBNetGetMTUSetting. Speeds other than 10,
 * 100 and 1000, and any duplex value other than half or full, become -1.
 */
#include <quor/error.h>
#include <quor/net.h>

#include <cerrno>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "net/net_ifreq.h"

extern "C" int SLIBNetGetEthInfo(PSLIBNETETHINFO pInfo, const char *szIf)
{
    struct ifreq ifr;
    if (!pInfo || !quor::NetIfreqInit(ifr, szIf)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::NetSocket sock;
    if (sock.fd < 0) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    struct ethtool_cmd cmd = {};
    cmd.cmd = ETHTOOL_GSET;
    ifr.ifr_data = reinterpret_cast<char *>(&cmd);
    int rc = ioctl(sock.fd, SIOCETHTOOL, &ifr);
    // A driver that does not support the query is not an error.
    if (rc != 0 && errno != EOPNOTSUPP) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    // A driver without link settings leaves speed and duplex as the caller set them.
    if (rc == 0) {
        switch (ethtool_cmd_speed(&cmd)) {
        case SPEED_10:
            pInfo->speed = 10;
            break;
        case SPEED_100:
            pInfo->speed = 100;
            break;
        case SPEED_1000:
            pInfo->speed = 1000;
            break;
        default:
            pInfo->speed = -1;
            break;
        }
        switch (cmd.duplex) {
        case DUPLEX_HALF:
            pInfo->duplex = 0;
            break;
        case DUPLEX_FULL:
            pInfo->duplex = 1;
            break;
        default:
            pInfo->duplex = -1;
            break;
        }
    }
    // An MTU of zero or less is stored as -1 and fails the call, even though speed and duplex have
    // already been written.
    pInfo->mtu = SLIBNetGetMTUSetting(szIf);
    if (pInfo->mtu <= 0) {
        pInfo->mtu = -1;
        return -1;
    }
    return 0;
}
