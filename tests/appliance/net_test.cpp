// The network interfaces, addresses and MTU of a unit: a private mount namespace with its own
// "/etc" and a network namespace of its own, with veth pairs made by `ip`. The parsers and the
// checks that need no interface are tested in tests/unit/net_test.cpp.
#include <quor/error.h>
#include <quor/hash.h>
#include <quor/net.h>

#include <gtest/gtest.h>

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
