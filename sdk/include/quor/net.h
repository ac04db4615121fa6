/* Network interfaces, link aggregation (bonding), MTU and IPv4 address checks. */
#ifndef QUOR_NET_H
#define QUOR_NET_H

#ifdef __cplusplus
extern "C" {
#endif

#define SLIB_NET_IFNAME_MAX 16
#define SLIB_NET_MAX_SLAVES 8

/* Interface kinds for SLIBNetGetInterfaceInfo; every reported interface is up. */
#define SLIB_NET_IF_NO_MASTER 1  /* no loopback, point-to-point or bonding master */
#define SLIB_NET_IF_NO_SLAVE  2  /* no loopback, point-to-point or bonding slave */
#define SLIB_NET_IF_ALL       3  /* no loopback or point-to-point */

#define SLIB_NET_LINK_UP 2

/* Bonding modes. */
#define SLIB_NET_BOND_NONE          0
#define SLIB_NET_BOND_8023AD        1
#define SLIB_NET_BOND_ALB           2
#define SLIB_NET_BOND_ACTIVE_BACKUP 3

typedef struct _tag_SLIBNETIFINFO {
    char szName[SLIB_NET_IFNAME_MAX];
    unsigned char hwaddr[6];
    char szAddr[82];   /* dotted IPv4, empty when unavailable */
    int link;          /* SLIB_NET_LINK_UP when running, else 0 */
    int flags;         /* interface flags, sign-extended from 16 bits */
} SLIBNETIFINFO, *PSLIBNETIFINFO;

typedef struct _tag_SLIBNETETHINFO {
    int speed;   /* 10, 100, 1000, else -1 */
    int duplex;  /* 0 or 1, else -1 */
    int mtu;     /* -1 when unknown */
} SLIBNETETHINFO, *PSLIBNETETHINFO;

typedef struct _tag_SLIBNETLINKAGGR {
    char szName[SLIB_NET_IFNAME_MAX];
    int mode;
    int noLacpPartner;
    int slaveCount;
    char szSlaves[SLIB_NET_MAX_SLAVES][SLIB_NET_IFNAME_MAX];  /* sorted by name */
} SLIBNETLINKAGGR, *PSLIBNETLINKAGGR;

int SLIBNetGetInterfaceInfo(PSLIBNETIFINFO pInfo, int room, int kind);
int SLIBNetGetEthInfo(PSLIBNETETHINFO pInfo, const char *szIf);
int SLIBNetGetMTUSetting(const char *szIf);
int SLIBNetSetMTUEth(const char *szValue, const char *szIf);
int SLIBNetConfSetMTUValue(const char *szValue, const char *szIf);
int SLIBNetSetMTUValue(const char *szValue, const char *szIf);

int SLIBNetLinkAggrGet(const char *szBond, PSLIBNETLINKAGGR pAggr);
int SLIBNetLinkAggrSet(const SLIBNETLINKAGGR *pAggr);
int SLIBNetLinkAggrOptSlaveAdd(PSLIBNETLINKAGGR pAggr, const char *szName);

int SLIBNetIsIPAddr(const char *sz);
int SLIBNetSepIP(const char *sz, int rgOut[4]);

#ifdef __cplusplus
}
#endif
#endif
