// Pieces of the network module that work on given streams and texts.
#pragma once

#include <quor/net.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quor {

inline constexpr int kNetDevNamesMax = 8;

// Interface names of a "/proc/net/dev" stream (two header lines, then "name: counters").
// Returns the count kept, or -1 on a read error (code set).
int NetDevReadNames(FILE *fp, char rgNames[kNetDevNamesMax][SLIB_NET_IFNAME_MAX]);

// Flags an interface of this kind must not have; -1 for an invalid kind.
int NetIfKindExcluded(int kind);

// Bonding mode from the first line of ".../bonding/mode", SLIB_NET_BOND_NONE when unknown.
int NetBondModeFromLine(const char *szLine);

// Whether the first line of "/proc/net/bonding/<bond>" names an 802.3ad link partner.
bool NetBondPartnerPresent(const char *szLine);

// Member names of the first line of ".../bonding/slaves".
std::vector<std::string> NetSplitSlaves(const char *szLine);

}
