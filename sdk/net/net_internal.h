// Pieces of the network module that work on given streams and texts.
#pragma once

#include <quor/hash.h>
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

// Whether an interface name may be used in a file name: 1 to 15 characters, no "/" or white
// space, not "." or "..".
bool NetIfNameValid(const char *szName);

// The first line of a file (line end kept), "" for an empty file. 0, or -1 with 0x0900 (open)
// or 0x0A00 (read) set when raise is true.
int NetReadFirstLine(const char *szPath, std::string &line, bool raise = true);

// "/etc/sysconfig/network-scripts/ifcfg-" followed by the name.
std::string NetIfcfgPath(const char *szName);

// The interface configuration files one bond change touches. Each file is saved as
// "<file>.saved" before its first change (or remembered as absent), so that restore() puts
// every one back byte for byte, and drop() removes the copies once the change is complete.
class NetIfcfgChange {
public:
    NetIfcfgChange() = default;
    ~NetIfcfgChange();
    NetIfcfgChange(const NetIfcfgChange &) = delete;
    NetIfcfgChange &operator=(const NetIfcfgChange &) = delete;

    // Saves path unless already saved in this change. 0, or -1 with the code set.
    int save(const std::string &path);
    // Whether path is saved in this change (before the operations below touch it).
    bool saved(const std::string &path) const;
    // Changes, each saving its target first. 0, or -1 with the code set.
    int copy(const std::string &from, const std::string &to);
    int setKeys(const std::string &path, PSLIBSZHASH values, PSLIBSZHASH drop);
    int remove(const std::string &path);
    // Puts every saved file back (an absent one is removed again). 0, or -1 when one could not
    // be put back (its ".saved" copy then stays, logged).
    int restore();
    // Removes the ".saved" copies: the change stands.
    void drop();

private:
    struct Entry {
        std::string path;
        bool existed;
        bool changed;
    };
    Entry *find(const std::string &path);
    std::vector<Entry> entries_;
};

// Creates the bond of the record (2 to 8 members, mode 1 to 3), or dissolves it (a name and
// at least one member), inside a change. 0, or -1 with the code set (the change then holds
// what was done so far, for restore()).
int NetBondCreate(const SLIBNETLINKAGGR &aggr, NetIfcfgChange &change);
int NetBondDissolve(const SLIBNETLINKAGGR &aggr, NetIfcfgChange &change);

} // namespace quor
