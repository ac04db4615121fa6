/*
 * Counts or lists the up interfaces of a kind. Names come from /proc/net/dev, and each one gets a
 * flags query. Interfaces that are up and have no excluded flag are counted. When pInfo is given,
 * they are also filled in with name, flags, link, hardware address and IPv4 address, and sorted by
 * name. Returns the count, or -1.
 */
#include <quor/error.h>
#include <quor/net.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include "net/net_ifreq.h"
#include "net/net_internal.h"
#include "internal/owned.h"

namespace {

// Builds one record from a flags reply. The record is zeroed first, so a failed hardware or
// address query leaves those fields zero or empty.
void FillRecord(int fd, const struct ifreq &ifrFlags, PSLIBNETIFINFO pRec)
{
    std::memset(pRec, 0, sizeof(*pRec));
    // The memset above leaves the last byte of szName as the terminator.
    std::memcpy(pRec->szName, ifrFlags.ifr_name, sizeof(pRec->szName) - 1);
    int flags = static_cast<short>(ifrFlags.ifr_flags);
    pRec->flags = flags;
    pRec->link = (flags & IFF_RUNNING) ? SLIB_NET_LINK_UP : 0;

    // Each query gets a fresh copy of the request, because the reply overwrites the union that
    // carried the previous answer.
    struct ifreq ifr = ifrFlags;
    if (ioctl(fd, SIOCGIFHWADDR, &ifr) == 0)
        std::memcpy(pRec->hwaddr, ifr.ifr_hwaddr.sa_data, sizeof(pRec->hwaddr));
    ifr = ifrFlags;
    // Only an IPv4 address is written; otherwise szAddr stays empty.
    if (ioctl(fd, SIOCGIFADDR, &ifr) == 0 && ifr.ifr_addr.sa_family == AF_INET) {
        struct sockaddr_in sin;
        std::memcpy(&sin, &ifr.ifr_addr, sizeof(sin));
        inet_ntop(AF_INET, &sin.sin_addr, pRec->szAddr, sizeof(pRec->szAddr));
    }
}

} // namespace

extern "C" int SLIBNetGetInterfaceInfo(PSLIBNETIFINFO pInfo, int room, int kind)
{
    int excluded = quor::NetIfKindExcluded(kind);
    // room only limits the loop when pInfo is given. A null pInfo with any non-negative room just
    // counts.
    if (room < 0 || excluded < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char rgNames[quor::kNetDevNamesMax][SLIB_NET_IFNAME_MAX] = {};
    int nNames;
    {
        // The file is closed at the end of this block, before the per-interface queries.
        quor::Owned<FILE, fclose> fp(std::fopen("/proc/net/dev", "r"));
        if (!fp) {
            QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
            return -1;
        }
        nNames = quor::NetDevReadNames(fp.get(), rgNames);
        if (nNames < 0)
            return -1;
    }
    quor::NetSocket sock;
    if (sock.fd < 0) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    int n = 0;
    for (int i = 0; i < nNames; ++i) {
        // Without records there is nothing to overflow: the call only counts.
        if (pInfo && n >= room)
            break;
        struct ifreq ifr;
        // A name too long for the request, or an interface whose flags query fails, is skipped.
        if (!quor::NetIfreqInit(ifr, rgNames[i]) || ioctl(sock.fd, SIOCGIFFLAGS, &ifr) != 0)
            continue;
        int flags = static_cast<short>(ifr.ifr_flags);
        if (!(flags & IFF_UP) || (flags & excluded))
            continue;
        if (pInfo)
            FillRecord(sock.fd, ifr, &pInfo[n]);
        ++n;
    }
    // Records are ordered by strcmp on the name, so "bond0" comes before "eth0".
    if (pInfo && n > 1) {
        std::qsort(pInfo, static_cast<size_t>(n), sizeof(*pInfo), [](const void *a, const void *b) {
            return std::strcmp(static_cast<const SLIBNETIFINFO *>(a)->szName,
                               static_cast<const SLIBNETIFINFO *>(b)->szName);
        });
    }
    return n;
}
