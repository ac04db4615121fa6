/*
 * Tests the network library against fixed input without touching real interfaces. /proc/net/dev
 * text is fed through memory streams, and the bonding-file lines and IPv4 strings are passed
 * straight to the parsers. Argument checks are tested by the error code each refusal sets.
 * NetIfcfgChange is run against files in a temporary directory to show that its copies, key edits
 * and removals are recorded and then put back or kept.
 */
#include <quor/error.h>
#include <quor/hash.h>
#include <quor/net.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "net/net_internal.h"
#include "support/temp_dir.h"

namespace {

// Parses text as if it were /proc/net/dev by wrapping it in a read-only memory stream, and returns
// the names NetDevReadNames filled in; pResult, when given, gets its raw return value.
std::vector<std::string> DevNames(const std::string &text, int *pResult = nullptr)
{
    // fmemopen takes a non-const buffer, but mode "r" never writes to it, so casting away const
    // from the string's data is harmless here.
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    // Zeroed so that rows the parser does not fill stay empty strings.
    char names[quor::kNetDevNamesMax][SLIB_NET_IFNAME_MAX] = {};
    int n = quor::NetDevReadNames(fp, names);
    std::fclose(fp);
    if (pResult)
        *pResult = n;
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.emplace_back(names[i]);
    return v;
}

// The two header lines the parser must skip; a file holding only these yields no names.
const char kHeader[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n";

} // namespace

TEST(NetProcDev, NamesAfterTwoHeaderLines)
{
    std::string text =
        std::string(kHeader) +
        "    lo:  1296      16    0    0    0     0          0         0     1296      16    0    0    0     0       0          0\n"
        "  eth0:123456789 1000 0 0 0 0 0 0 1 2 0 0 0 0 0 0\n"
        "\tbond0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "a-very-long-interface-name: 0\n"
        "no colon here\n";
    // Leading spaces and tabs are dropped, a line without a colon is skipped, and a name longer
    // than the field is cut to its first 15 characters.
    EXPECT_EQ(DevNames(text), (std::vector<std::string>{"lo", "eth0", "bond0", "a-very-long-int"}));
    EXPECT_TRUE(DevNames(kHeader).empty());
    EXPECT_TRUE(DevNames("").empty());
}

TEST(NetProcDev, KeepsTheFirstEightAndDropsTheNinth)
{
    std::string text = kHeader;
    for (int i = 0; i < 10; ++i)
        text += "  eth" + std::to_string(i) + ": 0 0\n";
    int n = 0;
    std::vector<std::string> names = DevNames(text, &n);
    // Ten interfaces are offered, but the count stops at eight, so eth8 and eth9 never appear.
    EXPECT_EQ(n, 8);
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names.back(), "eth7");
}

TEST(NetInterfaces, KindsAndBadArguments)
{
    // Each kind adds its own bits to the base mask 0x18, and an unknown kind such as 7 falls back
    // to that base.
    EXPECT_EQ(quor::NetIfKindExcluded(SLIB_NET_IF_NO_MASTER), 0x418);
    EXPECT_EQ(quor::NetIfKindExcluded(SLIB_NET_IF_NO_SLAVE), 0x818);
    EXPECT_EQ(quor::NetIfKindExcluded(SLIB_NET_IF_ALL), 0x18);
    EXPECT_EQ(quor::NetIfKindExcluded(7), 0x18);
    // Kinds 0 and 4 and a negative count are refused before the null buffer is ever used.
    for (int kind : {0, 4}) {
        EXPECT_EQ(SLIBNetGetInterfaceInfo(nullptr, 8, kind), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    }
    EXPECT_EQ(SLIBNetGetInterfaceInfo(nullptr, -1, SLIB_NET_IF_ALL), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(NetInterfaces, NamesThatDoNotFitTheKernelFieldAreRefused)
{
    // Sixteen characters leave no room for the terminator in the 16-byte kernel name field, so the
    // name is refused.
    EXPECT_EQ(SLIBNetGetMTUSetting("0123456789abcdef"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBNetSetMTUEth("1500", "0123456789abcdefg"), -1);
    EXPECT_EQ(SLIBNetSetMTUValue(nullptr, "eth0"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(NetBonding, ModePartnerAndSlaveLines)
{
    EXPECT_EQ(quor::NetBondModeFromLine("802.3ad 4\n"), SLIB_NET_BOND_8023AD);
    EXPECT_EQ(quor::NetBondModeFromLine("balance-alb 6\n"), SLIB_NET_BOND_ALB);
    EXPECT_EQ(quor::NetBondModeFromLine("active-backup 1\n"), SLIB_NET_BOND_ACTIVE_BACKUP);
    // Only the three modes above are recognised, so balance-rr and an empty line both map to
    // SLIB_NET_BOND_NONE.
    EXPECT_EQ(quor::NetBondModeFromLine("balance-rr 0\n"), SLIB_NET_BOND_NONE);
    EXPECT_EQ(quor::NetBondModeFromLine(""), SLIB_NET_BOND_NONE);

    EXPECT_TRUE(quor::NetBondPartnerPresent("\tPartner Mac Address: 00:11:32:0a:0b:0c\n"));
    EXPECT_FALSE(quor::NetBondPartnerPresent("\tPartner Mac Address: 00:00:00:00:00:00\n"));
    EXPECT_FALSE(quor::NetBondPartnerPresent("\tPartner Mac Address: \n"));
    // A partner counts only on a tab-indented line with a non-zero address.
    EXPECT_FALSE(quor::NetBondPartnerPresent("Partner Mac Address: 00:11:32:0a:0b:0c\n"));

    EXPECT_EQ(quor::NetSplitSlaves("eth1 eth0\n"), (std::vector<std::string>{"eth1", "eth0"}));
    EXPECT_EQ(quor::NetSplitSlaves(" \teth0\t\n"), (std::vector<std::string>{"eth0"}));
    EXPECT_TRUE(quor::NetSplitSlaves("\n").empty());
}

TEST(NetBonding, SlaveAddKeepsNamesSortedUniqueAndBounded)
{
    SLIBNETLINKAGGR aggr{};
    for (const char *name : {"eth3", "eth1", "eth2", "eth0"})
        ASSERT_EQ(SLIBNetLinkAggrOptSlaveAdd(&aggr, name), 0);
    EXPECT_STREQ(aggr.szSlaves[0], "eth0");
    EXPECT_STREQ(aggr.szSlaves[3], "eth3");

    EXPECT_EQ(SLIBNetLinkAggrOptSlaveAdd(&aggr, "eth2"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_SLAVE_EXISTS);
    // A refused duplicate leaves the count unchanged.
    EXPECT_EQ(aggr.slaveCount, 4);

    for (const char *name : {"eth4", "eth5", "eth6", "eth7"})
        ASSERT_EQ(SLIBNetLinkAggrOptSlaveAdd(&aggr, name), 0);
    // Eight slaves fill the list, so the ninth is refused.
    EXPECT_EQ(SLIBNetLinkAggrOptSlaveAdd(&aggr, "eth8"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_SLAVE_LIST_FULL);

    SLIBNETLINKAGGR longName{};
    ASSERT_EQ(SLIBNetLinkAggrOptSlaveAdd(&longName, "a-very-long-interface-name"), 0);
    EXPECT_STREQ(longName.szSlaves[0], "a-very-long-int");
}

TEST(NetAddress, SplitAndValidate)
{
    struct Case {
        const char *text;
        int parts;
        int valid;
        int n[4];
    } cases[] = {
        {"10.0.0.254", 4, 1, {10, 0, 0, 254}},
        {"192.168.1.255", 4, 0, {192, 168, 1, 255}},
        {"127.0.0.1", 4, 0, {127, 0, 0, 1}},
        {"010.0.0.1", 4, 1, {8, 0, 0, 1}},
        {"0x0a.0.0.1", 4, 1, {10, 0, 0, 1}},
        {"223.255.255.0", 4, 1, {223, 255, 255, 0}},
        {"224.0.0.1", 4, 0, {224, 0, 0, 1}},
        {"0.1.2.3", 4, 0, {0, 1, 2, 3}},
        {"1.256.0.1", 4, 0, {1, 256, 0, 1}},
        {"1.-1.0.1", 4, 0, {1, -1, 0, 1}},
        {"10.0.0", 2, 0, {10, 0, 0, 0}},
        {"10.0.0.1 ", 3, 0, {10, 0, 0, 0}},
        {"10.0.0.1.5", 3, 0, {10, 0, 0, 0}},
        {"10..0.1", 1, 0, {10, 0, 0, 0}},
        {"", 0, 0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int n[4] = {};
        EXPECT_EQ(SLIBNetSepIP(c.text, n), c.parts);
        // Only the parts the split claims to have filled are compared.
        for (int i = 0; i < c.parts && i < 4; ++i)
            EXPECT_EQ(n[i], c.n[i]);
        if (c.parts < 4) {
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_IP_ADDRESS);
        }
        EXPECT_EQ(SLIBNetIsIPAddr(c.text), c.valid);
    }
}

TEST(NetBonding, InterfaceNamesThatWouldLeaveTheConfigurationDirectoryAreRefused)
{
    // Empty names, dot names, slashes, whitespace, newlines and 16-character names could break out
    // of the configuration directory or its file names, so all are refused.
    for (const char *bad : {"", ".", "..", "../eth0", "eth 0", "eth0\n", "0123456789abcdef"})
        EXPECT_FALSE(quor::NetIfNameValid(bad)) << bad;
    for (const char *good : {"eth0", "bond0", "eth0.100", "0123456789abcde"})
        EXPECT_TRUE(quor::NetIfNameValid(good)) << good;

    SLIBNETLINKAGGR aggr{};
    std::strcpy(aggr.szName, "../x");
    aggr.mode = SLIB_NET_BOND_ACTIVE_BACKUP;
    EXPECT_EQ(SLIBNetLinkAggrSet(&aggr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    std::strcpy(aggr.szName, "bond0");
    // A valid name with mode 4 must still be refused.
    aggr.mode = 4;
    EXPECT_EQ(SLIBNetLinkAggrSet(&aggr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    // The get refuses a name with a path in it before it reads anything.
    EXPECT_EQ(SLIBNetLinkAggrGet("../bond0", &aggr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(NetBonding, ChangeOfInterfaceFilesRestoresEveryFileByteForByte)
{
    quor::test::TempDir dir;
    const std::string a = dir.file("ifcfg-eth0"), b = dir.file("ifcfg-eth1"), bond = dir.file("ifcfg-bond0");
    // The explicit length of 40 keeps the embedded NUL and the bytes after it, which tests that
    // restoring is binary-exact.
    const std::string textA = std::string("DEVICE=eth0\nIPADDR=10.0.0.2\n# kept\0byte\n", 40);
    dir.write("ifcfg-eth0", textA);
    dir.write("ifcfg-eth1", "DEVICE=eth1\n");
    // A non-default mode makes it visible whether restore keeps the permissions.
    ASSERT_EQ(chmod(a.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(stat(a.c_str(), &before), 0);

    // Builds a hash from key/value pairs; the caller must free it.
    auto hash = [](std::initializer_list<std::pair<const char *, const char *>> pairs) {
        PSLIBSZHASH h = PshSLIBSzHashAlloc(0);
        for (const auto &[k, v] : pairs)
            SLIBSzHashSetValue(&h, k, v);
        return h;
    };
    {
        quor::NetIfcfgChange change;
        ASSERT_EQ(change.copy(a, bond), 0);
        // A key listed in drop is removed from the file, whatever its value.
        PSLIBSZHASH values = hash({{"DEVICE", "bond0"}}), drop = hash({{"IPADDR", ""}});
        ASSERT_EQ(change.setKeys(a, values, drop), 0);
        SLIBSzHashFree(values);
        SLIBSzHashFree(drop);
        ASSERT_EQ(change.remove(b), 0);
        // The bond file is an exact copy because it was copied before setKeys edited eth0.
        EXPECT_EQ(dir.read("ifcfg-bond0"), textA);
        EXPECT_EQ(dir.read("ifcfg-eth0").find("IPADDR"), std::string::npos);
        EXPECT_TRUE(change.saved(a));
        EXPECT_EQ(change.restore(), 0);
    }
    EXPECT_EQ(dir.read("ifcfg-eth0"), textA);
    EXPECT_EQ(dir.read("ifcfg-eth1"), "DEVICE=eth1\n");
    struct stat after {};
    ASSERT_EQ(stat(a.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Restore also deletes the file the copy created and every .saved backup.
    for (const std::string &gone : {bond, a + ".saved", b + ".saved", bond + ".saved"})
        EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;

    // A change left without a verdict is undone as well; drop() keeps it and its copies go.
    {
        quor::NetIfcfgChange change;
        // The change is destroyed without restore() or drop(), and the destructor still brings
        // eth1 back.
        ASSERT_EQ(change.remove(b), 0);
    }
    EXPECT_EQ(dir.read("ifcfg-eth1"), "DEVICE=eth1\n");
    {
        quor::NetIfcfgChange change;
        ASSERT_EQ(change.copy(b, a), 0);
        change.drop();
    }
    EXPECT_EQ(dir.read("ifcfg-eth0"), "DEVICE=eth1\n");
    // drop() keeps the new content and deletes the backup.
    EXPECT_NE(access((a + ".saved").c_str(), F_OK), 0);
    ASSERT_EQ(stat(a.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u) << "an existing target keeps its mode";
}
