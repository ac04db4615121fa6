/* Network interfaces, link aggregation (bonding), MTU and IPv4 address checks. */
#ifndef QUOR_NET_H
#define QUOR_NET_H

#include <quor/list.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SLIB_NET_IFNAME_MAX 16
#define SLIB_NET_MAX_SLAVES 8

/* Interface kinds for SLIBNetGetInterfaceInfo; every reported interface is up. */
#define SLIB_NET_IF_NO_MASTER 1 /* no loopback, point-to-point or bonding master */
#define SLIB_NET_IF_NO_SLAVE 2  /* no loopback, point-to-point or bonding slave */
#define SLIB_NET_IF_ALL 3       /* no loopback or point-to-point */

#define SLIB_NET_LINK_UP 2

/* Bonding modes. */
#define SLIB_NET_BOND_NONE 0
#define SLIB_NET_BOND_8023AD 1
#define SLIB_NET_BOND_ALB 2
#define SLIB_NET_BOND_ACTIVE_BACKUP 3

typedef struct _tag_SLIBNETIFINFO {
    char szName[SLIB_NET_IFNAME_MAX];
    unsigned char hwaddr[6];
    char szAddr[82]; /* dotted IPv4, empty when unavailable */
    int link;        /* SLIB_NET_LINK_UP when running, else 0 */
    int flags;       /* interface flags, sign-extended from 16 bits */
} SLIBNETIFINFO, *PSLIBNETIFINFO;

typedef struct _tag_SLIBNETETHINFO {
    int speed;  /* 10, 100, 1000, else -1 */
    int duplex; /* 0 or 1, else -1 */
    int mtu;    /* -1 when unknown */
} SLIBNETETHINFO, *PSLIBNETETHINFO;

typedef struct _tag_SLIBNETLINKAGGR {
    char szName[SLIB_NET_IFNAME_MAX];
    int mode;
    int noLacpPartner;
    int slaveCount;
    char szSlaves[SLIB_NET_MAX_SLAVES][SLIB_NET_IFNAME_MAX]; /* sorted by name */
} SLIBNETLINKAGGR, *PSLIBNETLINKAGGR;

int SLIBNetGetInterfaceInfo(PSLIBNETIFINFO pInfo, int room, int kind);
int SLIBNetGetEthInfo(PSLIBNETETHINFO pInfo, const char *szIf);
int SLIBNetGetMTUSetting(const char *szIf);
int SLIBNetSetMTUEth(const char *szValue, const char *szIf);
int SLIBNetConfSetMTUValue(const char *szValue, const char *szIf);
int SLIBNetSetMTUValue(const char *szValue, const char *szIf);

/* Interface configuration files: this prefix followed by the interface name. */
#define SLIB_NET_IFCFG_PREFIX "/etc/sysconfig/network-scripts/ifcfg-"

/* Link aggregation. Interface names (bond and members) must be 1 to 15 characters without
 * "/" or white space and other than "." and "..": they become file names. */

/* The running bond: members from ".../bonding/slaves" (sorted), mode from ".../bonding/mode"
 * (0 when unknown), and for 802.3ad whether it lacks a link partner. 0, or -1 (0x0D00,
 * 0x0900, 0x0A00, 0xBB00, 0xBD00). */
int SLIBNetLinkAggrGet(const char *szBond, PSLIBNETLINKAGGR pAggr);
/* Applies a record to the interface configuration files and restarts the network through
 * "/etc/rc.network" (nothing happens when it equals the running bond). Mode 0 dissolves the
 * bond (members from the running bond when the record has none); modes 1 to 3 dissolve the
 * current bond and create the new one. On failure every file is as it was. 0, or -1. */
int SLIBNetLinkAggrSet(const SLIBNETLINKAGGR *pAggr);
/* Member names of the running bond into *ppList (emptied first; it may be replaced by a larger
 * block). Returns their number, or -1 (0x0D00, 0x0900, 0x0A00, 0x0200). */
int SLIBNetLinkAggrPhyGet(const char *szBond, PSLIBSZLIST *ppList);
int SLIBNetLinkAggrOptSlaveAdd(PSLIBNETLINKAGGR pAggr, const char *szName);

int SLIBNetIsIPAddr(const char *sz);
int SLIBNetSepIP(const char *sz, int rgOut[4]);

#ifdef __cplusplus
}
#endif
#endif
