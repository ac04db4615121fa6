// Link aggregation on the simulated unit: the bonding files and the interface configuration
// files come from the profile, "/etc/rc.network" is a stand-in that journals its arguments.
// A bond is created, read back, set again unchanged and dissolved; a failure in the middle
// puts every file back; the read rules of the running bond.
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using quor::test::SimRun;
using quor::test::SimUnit;

namespace {

const std::string kProbe = std::string(QUOR_BUILD_DIR) + "/sim/quor-bond-probe";
const std::string kDir = "/etc/sysconfig/network-scripts/";

#define SKIP_WITHOUT_UNITS()                                                                                           \
    do {                                                                                                               \
        if (!SimUnit::Unavailable().empty())                                                                           \
            GTEST_SKIP() << SimUnit::Unavailable();                                                                    \
    } while (0)

using Facts = std::map<std::string, std::string>;

Facts Probe(SimUnit &unit, const std::vector<std::string> &args, const std::string &before = "")
{
    std::vector<std::string> argv = {kProbe};
    argv.insert(argv.end(), args.begin(), args.end());
    SimRun run;
    if (before.empty()) {
        run = unit.Run(argv);
    } else {
        std::string cmd = before + " && exec";
        for (const std::string &a : argv)
            cmd += " '" + a + "'";
        run = unit.Run({"/bin/sh", "-c", cmd});
    }
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    Facts facts;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

// The arguments "/etc/rc.network" was run with, in order.
std::vector<std::string> NetworkRuns(const SimUnit &unit)
{
    std::vector<std::string> runs;
    for (const auto &r : unit.Journal())
        if (r.size() >= 3 && r[0] == "/etc/rc.network")
            runs.push_back(r[2]);
    return runs;
}

// The interface configuration directory, file by file.
std::map<std::string, std::string> Files(const SimUnit &unit)
{
    std::map<std::string, std::string> files;
    for (const char *name : {"ifcfg-eth0", "ifcfg-eth1", "ifcfg-lo", "ifcfg-bond0", "ifcfg-eth0.saved",
                             "ifcfg-eth1.saved", "ifcfg-bond0.saved"})
        if (unit.Exists(kDir + name))
            files[name] = unit.ReadFile(kDir + name);
    return files;
}

const char *const kModeLine[] = {"", "802.3ad 4", "balance-alb 6", "active-backup 1"};
const char *const kOpts[] = {
    "",
    "\"mode=4 use_carrier=0 miimon=100 updelay=100 lacp_rate=fast\"",
    "\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"",
    "\"mode=active-backup use_carrier=0 miimon=100 updelay=100 primary=eth0\"",
};

const std::string kEth0 = "DEVICE=eth0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=192.168.1.20\nNETMASK=255.255.255.0\n"
                          "NETWORK=192.168.1.0\nBROADCAST=192.168.1.255\nUSERCTL=no\n";
const std::string kEth1 = "DEVICE=eth1\nBOOTPROTO=DHCP\nONBOOT=yes\nUSERCTL=no\n";

} // namespace

TEST(NetBond, CreateReadBackSetAgainAndDissolveInEveryMode)
{
    SKIP_WITHOUT_UNITS();
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        SimUnit unit("normal");
        ASSERT_TRUE(unit.Ok()) << unit.Error();
        ASSERT_EQ(unit.ReadFile(kDir + "ifcfg-eth0"), kEth0);

        // No bond runs yet: nothing to dissolve, the bond is created from eth0's settings.
        Facts f = Probe(unit, {"set", "bond0", std::to_string(mode), "eth1", "eth0"});
        ASSERT_EQ(f["set_rc"], "0") << f["set_error"];
        EXPECT_EQ(NetworkRuns(unit), (std::vector<std::string>{"stop", "start"}));
        auto files = Files(unit);
        EXPECT_EQ(files["ifcfg-bond0"], "DEVICE=bond0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=192.168.1.20\n"
                                        "NETMASK=255.255.255.0\nNETWORK=192.168.1.0\nBROADCAST=192.168.1.255\n"
                                        "USERCTL=no\nBONDING_OPTS=" +
                                            std::string(kOpts[mode]) + "\n");
        for (const char *m : {"eth0", "eth1"}) {
            const std::string &text = files[std::string("ifcfg-") + m];
            EXPECT_NE(text.find(std::string("DEVICE=") + m + "\n"), std::string::npos) << text;
            for (const char *line :
                 {"BOOTPROTO=none\n", "USERCTL=no\n", "MASTER=bond0\n", "SLAVE=yes\n", "ONBOOT=yes\n"})
                EXPECT_NE(text.find(line), std::string::npos) << m << " lacks " << line;
            for (const char *key : {"IPADDR=", "NETMASK=", "NETWORK=", "BROADCAST="})
                EXPECT_EQ(text.find(key), std::string::npos) << m << " keeps " << key;
        }
        EXPECT_EQ(files.count("ifcfg-eth0.saved") + files.count("ifcfg-eth1.saved") + files.count("ifcfg-bond0.saved"),
                  0u);

        // After the network start the kernel runs the bond: it reads back as the record, and
        // setting that record again does not touch the network or the files.
        ASSERT_TRUE(unit.Set("bond_bond0_mode", kModeLine[mode]));
        ASSERT_TRUE(unit.Set("bond_bond0_slaves", "eth0 eth1"));
        ASSERT_TRUE(unit.Set("bond_bond0_partner", "00:11:32:0a:0b:0c"));
        f = Probe(unit, {"again", "bond0"});
        EXPECT_EQ(f["get_rc"], "0");
        EXPECT_EQ(f["mode"], std::to_string(mode));
        EXPECT_EQ(f["slaves"], "eth0 eth1");
        EXPECT_EQ(f["no_lacp_partner"], "0");
        EXPECT_EQ(f["set_rc"], "0");
        EXPECT_TRUE(NetworkRuns(unit).empty());
        EXPECT_EQ(Files(unit), files);

        // Mode 0 without members dissolves the running bond: eth0 gets the bond's address
        // settings back, eth1 stands alone with an address from DHCP.
        f = Probe(unit, {"set", "bond0", "0"});
        ASSERT_EQ(f["set_rc"], "0") << f["set_error"];
        EXPECT_EQ(NetworkRuns(unit), (std::vector<std::string>{"stop", "start"}));
        files = Files(unit);
        EXPECT_EQ(files.count("ifcfg-bond0"), 0u);
        EXPECT_EQ(files["ifcfg-eth0"], "DEVICE=eth0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=192.168.1.20\n"
                                       "NETMASK=255.255.255.0\nNETWORK=192.168.1.0\nBROADCAST=192.168.1.255\n");
        EXPECT_EQ(files["ifcfg-eth1"], "DEVICE=eth1\nBOOTPROTO=dhcp\nONBOOT=yes\n");
        EXPECT_EQ(files["ifcfg-lo"], unit.ReadFile(kDir + "ifcfg-lo"));
        EXPECT_EQ(files.size(), 3u) << "no .saved copy is left";
    }
}

TEST(NetBond, FailureInTheMiddlePutsEveryFileBack)
{
    SKIP_WITHOUT_UNITS();
    // eth1's file cannot be replaced (a read-only mount over it): eth0 is already changed when
    // eth1 fails, on a first bond and on the switch from adaptive load balancing to
    // active-backup.
    const std::string readOnlyEth1 = "mount --bind " + kDir + "ifcfg-eth1 " + kDir +
                                     "ifcfg-eth1 && mount -o remount,ro,bind " + kDir + "ifcfg-eth1 " + kDir +
                                     "ifcfg-eth1";
    for (bool bonded : {false, true}) {
        SCOPED_TRACE(bonded ? "switch of a running bond" : "first bond");
        SimUnit unit("normal");
        ASSERT_TRUE(unit.Ok()) << unit.Error();
        if (bonded) {
            // A bond in adaptive load balancing, running after the next start.
            Facts f = Probe(unit, {"set", "bond0", "2", "eth0", "eth1"});
            ASSERT_EQ(f["set_rc"], "0");
            ASSERT_TRUE(unit.Exists(kDir + "ifcfg-bond0"));
            ASSERT_TRUE(unit.Set("bond_bond0_mode", "balance-alb 6"));
            ASSERT_TRUE(unit.Set("bond_bond0_slaves", "eth0 eth1"));
        }
        auto before = Files(unit);
        Facts f = Probe(unit, {"set", "bond0", bonded ? "3" : "1", "eth0", "eth1"}, readOnlyEth1);
        EXPECT_EQ(f["set_rc"], "-1");
        EXPECT_EQ(f["set_error"], "0x2800") << "eth1's file cannot be replaced";
        EXPECT_EQ(NetworkRuns(unit), (std::vector<std::string>{"stop", "start"})) << "the network comes back";
        EXPECT_EQ(Files(unit), before) << "every file byte for byte, no copy left";
        auto list = unit.Run({"/bin/ls", "-a", kDir});
        EXPECT_EQ(list.out, bonded ? ".\n..\nifcfg-bond0\nifcfg-eth0\nifcfg-eth1\nifcfg-lo\n"
                                   : ".\n..\nifcfg-eth0\nifcfg-eth1\nifcfg-lo\n");
        if (!bonded)
            continue;
        // Without the fault the switch goes through: the bond keeps eth0's address settings and
        // gets the active-backup options, the members stay its slaves.
        f = Probe(unit, {"set", "bond0", "3", "eth0", "eth1"});
        ASSERT_EQ(f["set_rc"], "0") << f["set_error"];
        auto after = Files(unit);
        std::string bond = before["ifcfg-bond0"];
        bond.replace(bond.find(kOpts[2]), std::string(kOpts[2]).size(), kOpts[3]);
        EXPECT_EQ(after["ifcfg-bond0"], bond);
        EXPECT_EQ(after["ifcfg-eth0"], before["ifcfg-eth0"]);
        EXPECT_EQ(after["ifcfg-eth1"], before["ifcfg-eth1"]);
        EXPECT_EQ(after.size(), 4u) << "no .saved copy is left";
    }
}

TEST(NetBond, RunningBondReadRules)
{
    SKIP_WITHOUT_UNITS();
    // One unit, one bond per case.
    struct Case {
        const char *bond, *mode, *slaves, *partner;
        const char *rc, *wantMode, *wantSlaves, *noPartner, *error;
    } cases[] = {
        {"bond0", "balance-rr 0", "eth1 eth0", "", "0", "0", "eth0 eth1", "0", ""},
        {"bond1", "802.3ad 4", "eth0 eth1", "00:11:32:0a:0b:0c", "0", "1", "eth0 eth1", "0", ""},
        {"bond2", "802.3ad 4", "eth0 eth1", "", "0", "1", "eth0 eth1", "1", ""},
        {"bond3", "802.3ad 4", "eth0 eth1", "00:00:00:00:00:00", "0", "1", "eth0 eth1", "1", ""},
        {"bond4", "active-backup 1", "", "", "0", "0", "", "0", ""},
        {"bond5", "balance-alb 6", "e0 e1 e2 e3 e4 e5 e6 e7 e8", "", "-1", "", "", "", "0xBD00"},
        {"bond6", "balance-alb 6", "eth0 eth1 eth0", "", "-1", "", "", "", "0xBB00"},
    };
    std::vector<std::string> settings;
    std::string interfaces = "eth0 eth1";
    std::vector<std::string> args = {"get"};
    for (const Case &c : cases) {
        interfaces += std::string(" ") + c.bond;
        args.push_back(c.bond);
        settings.push_back(std::string("if_") + c.bond + "=ifb 1500 down");
        settings.push_back(std::string("bond_") + c.bond + "_mode=" + c.mode);
        settings.push_back(std::string("bond_") + c.bond + "_slaves=" + c.slaves);
        if (*c.partner)
            settings.push_back(std::string("bond_") + c.bond + "_partner=" + c.partner);
    }
    settings.push_back("interfaces=" + interfaces);
    SimUnit unit("normal", settings);
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    Facts f = Probe(unit, args);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bond);
        std::string p = std::string(c.bond) + ".";
        EXPECT_EQ(f[p + "get_rc"], c.rc);
        if (*c.error) {
            EXPECT_EQ(f[p + "get_error"], c.error);
            continue;
        }
        EXPECT_EQ(f[p + "name"], c.bond);
        EXPECT_EQ(f[p + "mode"], c.wantMode);
        EXPECT_EQ(f[p + "slaves"], c.wantSlaves);
        EXPECT_EQ(f[p + "no_lacp_partner"], c.noPartner);
    }
    EXPECT_TRUE(unit.SyslogHas("Non-supported bonding mode [balance-rr 0]"));

    // A bond with one member cannot be created, and nothing stops the network for it.
    Facts one = Probe(unit, {"set", "bond0", "3", "eth0"});
    EXPECT_EQ(one["set_rc"], "-1");
    EXPECT_EQ(one["set_error"], "0x0D00");
    EXPECT_TRUE(NetworkRuns(unit).empty());
}
