#include <quor/error.h>
#include <quor/hash.h>
#include <quor/net.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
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
#include "support/private_ns.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> DevNames(const std::string &text, int *pResult = nullptr)
{
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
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
    EXPECT_EQ(n, 8);
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names.back(), "eth7");
}

TEST(NetInterfaces, KindsAndBadArguments)
{
    EXPECT_EQ(quor::NetIfKindExcluded(SLIB_NET_IF_NO_MASTER), 0x418);
    EXPECT_EQ(quor::NetIfKindExcluded(SLIB_NET_IF_NO_SLAVE), 0x818);
    EXPECT_EQ(quor::NetIfKindExcluded(SLIB_NET_IF_ALL), 0x18);
    EXPECT_EQ(quor::NetIfKindExcluded(7), 0x18);
    for (int kind : {0, 4}) {
        EXPECT_EQ(SLIBNetGetInterfaceInfo(nullptr, 8, kind), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    }
    EXPECT_EQ(SLIBNetGetInterfaceInfo(nullptr, -1, SLIB_NET_IF_ALL), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(NetInterfaces, NamesThatDoNotFitTheKernelFieldAreRefused)
{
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
    EXPECT_EQ(quor::NetBondModeFromLine("balance-rr 0\n"), SLIB_NET_BOND_NONE);
    EXPECT_EQ(quor::NetBondModeFromLine(""), SLIB_NET_BOND_NONE);

    EXPECT_TRUE(quor::NetBondPartnerPresent("\tPartner Mac Address: 00:11:32:0a:0b:0c\n"));
    EXPECT_FALSE(quor::NetBondPartnerPresent("\tPartner Mac Address: 00:00:00:00:00:00\n"));
    EXPECT_FALSE(quor::NetBondPartnerPresent("\tPartner Mac Address: \n"));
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
    EXPECT_EQ(aggr.slaveCount, 4);

    for (const char *name : {"eth4", "eth5", "eth6", "eth7"})
        ASSERT_EQ(SLIBNetLinkAggrOptSlaveAdd(&aggr, name), 0);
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
        for (int i = 0; i < c.parts && i < 4; ++i)
            EXPECT_EQ(n[i], c.n[i]);
        if (c.parts < 4) {
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_IP_ADDRESS);
        }
        EXPECT_EQ(SLIBNetIsIPAddr(c.text), c.valid);
    }
}

namespace {

// Runs `ip` with the arguments; true when it exited with 0.
bool Ip(std::initializer_list<const char *> args)
{
    std::vector<const char *> argv = {"/sbin/ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadText(const char *path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A private mount namespace with its own "/etc", and a network namespace of its own with
// only a loopback device that is down.
void OnPrivateNet(const std::function<void()> &body)
{
    quor::test::RunPrivate({"/etc"}, [&] {
        if (unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "no network namespace";
        }
        body();
    });
}

} // namespace

TEST(NetInterfaces, EnumerationByKindSortedWithAddresses)
{
    OnPrivateNet([] {
        if (!Ip({"link", "add", "vb", "type", "veth", "peer", "name", "va"})) {
            GTEST_SKIP() << "no veth links";
        }
        ASSERT_TRUE(Ip({"link", "add", "vdown", "type", "veth", "peer", "name", "vpeer"}));
        ASSERT_TRUE(Ip({"link", "set", "va", "address", "02:00:00:00:00:0a"}));
        ASSERT_TRUE(Ip({"addr", "add", "10.1.2.3/24", "dev", "va"}));
        for (const char *name : {"lo", "va", "vb"})
            ASSERT_TRUE(Ip({"link", "set", name, "up"}));

        EXPECT_EQ(SLIBNetGetInterfaceInfo(nullptr, 0, SLIB_NET_IF_ALL), 2) << "without records the call counts";
        SLIBNETIFINFO rec[8];
        // The kernel reports the carrier of a new link a moment after it comes up.
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(SLIBNetGetInterfaceInfo(rec, 8, SLIB_NET_IF_NO_SLAVE), 2);
            if (rec[0].link == SLIB_NET_LINK_UP)
                break;
            usleep(20000);
        }
        EXPECT_STREQ(rec[0].szName, "va");
        EXPECT_STREQ(rec[1].szName, "vb");
        EXPECT_STREQ(rec[0].szAddr, "10.1.2.3");
        EXPECT_STREQ(rec[1].szAddr, "");
        const unsigned char mac[6] = {2, 0, 0, 0, 0, 0x0a};
        EXPECT_EQ(std::memcmp(rec[0].hwaddr, mac, 6), 0);
        EXPECT_EQ(rec[0].link, SLIB_NET_LINK_UP);
        EXPECT_TRUE(rec[0].flags & IFF_UP);

        ASSERT_EQ(SLIBNetGetInterfaceInfo(rec, 1, SLIB_NET_IF_NO_MASTER), 1) << "room bounds the count";
        EXPECT_EQ(SLIBNetGetMTUSetting("va"), 1500);
        EXPECT_EQ(SLIBNetGetMTUSetting("nonexistent"), 0);
    });
}

TEST(NetMTU, SlowerLinkChangesOnlyTheSavedKey)
{
    OnPrivateNet([] {
        // qemu's user mode does not pass the link-speed query on (./run cross sets this).
        if (std::getenv("QUOR_UNDER_EMULATOR"))
            GTEST_SKIP() << "SIOCETHTOOL is not implemented by the emulator";
        if (!Ip({"link", "add", "eth0", "type", "veth", "peer", "name", "eth0p"})) {
            GTEST_SKIP() << "no veth links";
        }
        ASSERT_TRUE(Ip({"link", "set", "eth0", "mtu", "9000"}));
        std::ofstream("/etc/quorinfo.conf") << "eth0_mtu=\"9000\"\n";
        // A veth link reports no speed of its own: not gigabit.
        EXPECT_EQ(SLIBNetSetMTUValue("1500", "eth0"), 0);
        EXPECT_EQ(SLIBNetGetMTUSetting("eth0"), 9000);
        EXPECT_EQ(ReadText("/etc/quorinfo.conf"), "eth0_mtu=\"1500\"\n");

        // The key name keeps at most 11 characters of the interface name.
        EXPECT_EQ(SLIBNetConfSetMTUValue("4000", "abcdefghijklmno"), 0);
        EXPECT_NE(ReadText("/etc/quorinfo.conf").find("abcdefghijk_mtu=\"4000\"\n"), std::string::npos);

        EXPECT_EQ(SLIBNetSetMTUEth("1400", "eth0"), 0);
        EXPECT_EQ(SLIBNetGetMTUSetting("eth0"), 1400);
        EXPECT_EQ(SLIBNetSetMTUEth("14x", "eth0"), -1);
    });
}

TEST(NetMTU, UnknownLinkStillSavesTheKeyAndReportsFailure)
{
    OnPrivateNet([] {
        std::ofstream("/etc/quorinfo.conf") << "eth0_mtu=\"9000\"\n";
        EXPECT_EQ(SLIBNetSetMTUValue("1500", "eth0"), -1);
        EXPECT_EQ(ReadText("/etc/quorinfo.conf"), "eth0_mtu=\"1500\"\n");
    });
}

TEST(NetBonding, InterfaceNamesThatWouldLeaveTheConfigurationDirectoryAreRefused)
{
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
    aggr.mode = 4;
    EXPECT_EQ(SLIBNetLinkAggrSet(&aggr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBNetLinkAggrGet("../bond0", &aggr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(NetBonding, ChangeOfInterfaceFilesRestoresEveryFileByteForByte)
{
    quor::test::TempDir dir;
    const std::string a = dir.file("ifcfg-eth0"), b = dir.file("ifcfg-eth1"), bond = dir.file("ifcfg-bond0");
    const std::string textA = std::string("DEVICE=eth0\nIPADDR=10.0.0.2\n# kept\0byte\n", 40);
    dir.write("ifcfg-eth0", textA);
    dir.write("ifcfg-eth1", "DEVICE=eth1\n");
    ASSERT_EQ(chmod(a.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(stat(a.c_str(), &before), 0);

    auto hash = [](std::initializer_list<std::pair<const char *, const char *>> pairs) {
        PSLIBSZHASH h = PshSLIBSzHashAlloc(0);
        for (const auto &[k, v] : pairs)
            SLIBSzHashSetValue(&h, k, v);
        return h;
    };
    {
        quor::NetIfcfgChange change;
        ASSERT_EQ(change.copy(a, bond), 0);
        PSLIBSZHASH values = hash({{"DEVICE", "bond0"}}), drop = hash({{"IPADDR", ""}});
        ASSERT_EQ(change.setKeys(a, values, drop), 0);
        SLIBSzHashFree(values);
        SLIBSzHashFree(drop);
        ASSERT_EQ(change.remove(b), 0);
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
    for (const std::string &gone : {bond, a + ".saved", b + ".saved", bond + ".saved"})
        EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;

    // A change left without a verdict is undone as well; drop() keeps it and its copies go.
    {
        quor::NetIfcfgChange change;
        ASSERT_EQ(change.remove(b), 0);
    }
    EXPECT_EQ(dir.read("ifcfg-eth1"), "DEVICE=eth1\n");
    {
        quor::NetIfcfgChange change;
        ASSERT_EQ(change.copy(b, a), 0);
        change.drop();
    }
    EXPECT_EQ(dir.read("ifcfg-eth0"), "DEVICE=eth1\n");
    EXPECT_NE(access((a + ".saved").c_str(), F_OK), 0);
    ASSERT_EQ(stat(a.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u) << "an existing target keeps its mode";
}
