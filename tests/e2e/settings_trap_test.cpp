// The settings trap under the settings sweep: the file calls of every program of the unit on the
// settings trees are numbered in the order they happen, by what they do, and the Nth is failed
// with the error a full or failing disk gives, or kills the program and its callers before it
// takes effect. Calls elsewhere pass untouched and are not counted.
#include "support/flash_unit_test.h"
#include "support/sim_unit.h"

#include "launcher/run.h"
#include "launcher/settings_trap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quor::sim::RunOptions;
using quor::sim::RunReport;
using quor::sim::SettingsTrap;
using quor::test::SimUnit;

// Each step one program, as the update's migrations run them; the last two touch nothing watched.
const char kScript[] = "echo a > /etc/trap.a; mv /etc/trap.a /etc/trap.b; chmod 600 /etc/trap.b; "
                       "chown 1:1 /etc/trap.b; mkdir /etc/trap.d; ln -s trap.b /etc/trap.l; rm /etc/trap.l; "
                       "rmdir /etc/trap.d; cd /usr/quor/etc && cp ../../../etc/trap.b copied; "
                       "echo x > /tmp/elsewhere; mkdir /volume1/elsewhere";

// cp may copy in more than one call: the last ones are all writes.
const std::vector<std::string> kOps = {"create", "write", "rename", "chmod", "chown", "mkdir", "symlink",
                                       "unlink", "rmdir",  "create", "write"};

struct Trapped {
    RunReport report;
};

Trapped RunTrapped(SimUnit &unit, const SettingsTrap &trap)
{
    Trapped t;
    RunOptions o;
    o.state = unit.StateDir();
    o.argv = {"/bin/sh", "-c", kScript};
    o.capture = true;
    o.timeoutMs = 60000;
    o.settingsTrap = trap;
    quor::sim::RunUnit(quor::sim::Tools::Find(), o, &t.report);
    return t;
}

// Each line of the trap's journal: n, op, path, pid, comm[, verdict].
std::vector<std::vector<std::string>> Journal(const SimUnit &unit)
{
    std::vector<std::vector<std::string>> ops;
    std::ifstream in(unit.StateDir() + "/out/settings-ops");
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::vector<std::string> f;
        for (std::string x; w >> x;)
            f.push_back(x);
        ops.push_back(f);
    }
    return ops;
}

class SettingsTrapTest : public quor::test::FlashUnitTest {};

TEST_F(SettingsTrapTest, NumbersEveryChangeOfTheSettingsTreesByAnyProgram)
{
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    SettingsTrap trap;
    trap.on = true;
    Trapped t = RunTrapped(unit, trap);
    ASSERT_EQ(t.report.setupError, "");
    EXPECT_EQ(t.report.exitStatus, 0) << t.report.stderrText;
    auto ops = Journal(unit);
    ASSERT_GE(ops.size(), kOps.size());
    const char *paths[] = {"/etc/trap.a",  "/etc/trap.a", "/etc/trap.b", "/etc/trap.b",
                           "/etc/trap.b",  "/etc/trap.d", "/etc/trap.l", "/etc/trap.l",
                           "/etc/trap.d",  "/usr/quor/etc/copied", "/usr/quor/etc/copied"};
    for (size_t i = 0; i < ops.size(); ++i) {
        size_t k = i < kOps.size() ? i : kOps.size() - 1;
        ASSERT_GE(ops[i].size(), 5u) << i;
        EXPECT_EQ(ops[i][0], std::to_string(i + 1));
        EXPECT_EQ(ops[i][1], kOps[k]) << i;
        EXPECT_EQ(ops[i][2], paths[k]) << i;
    }
    EXPECT_EQ(unit.ReadFile("/usr/quor/etc/copied"), "a\n");
    EXPECT_TRUE(unit.Exists("/volume1/elsewhere"));
}

TEST_F(SettingsTrapTest, FailsTheNthWithTheErrorOfAFullDiskAndLetsTheRestThrough)
{
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    SettingsTrap trap;
    trap.on = true;
    trap.failAt = 3; // the rename
    Trapped t = RunTrapped(unit, trap);
    EXPECT_EQ(t.report.exitStatus, 0);
    EXPECT_NE(t.report.stderrText.find("No space left on device"), std::string::npos) << t.report.stderrText;
    EXPECT_TRUE(unit.Exists("/etc/trap.a"));
    EXPECT_FALSE(unit.Exists("/etc/trap.b"));
    auto ops = Journal(unit);
    ASSERT_GE(ops.size(), 3u);
    ASSERT_EQ(ops[2].size(), 7u);
    EXPECT_EQ(ops[2][5] + " " + ops[2][6], "fail ENOSPC");

    // A call that takes no room fails as a failing disk would.
    SimUnit second("normal");
    ASSERT_TRUE(second.Ok()) << second.Error();
    trap.failAt = 8; // the unlink
    t = RunTrapped(second, trap);
    EXPECT_NE(t.report.stderrText.find("Input/output error"), std::string::npos) << t.report.stderrText;
    EXPECT_TRUE(second.Exists("/etc/trap.l"));
}

TEST_F(SettingsTrapTest, KillsTheProgramAndItsCallersBeforeTheNthTakesEffect)
{
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    SettingsTrap trap;
    trap.on = true;
    trap.killAt = 7; // the link, made by ln, run by the shell
    Trapped t = RunTrapped(unit, trap);
    EXPECT_EQ(t.report.signal, 9);
    EXPECT_TRUE(unit.Exists("/etc/trap.d"));
    EXPECT_FALSE(unit.Exists("/etc/trap.l"));
    EXPECT_FALSE(unit.Exists("/usr/quor/etc/copied")) << "the shell went on after its child was killed";
    auto ops = Journal(unit);
    ASSERT_EQ(ops.size(), 7u);
    EXPECT_EQ(ops[6].back(), "kill");
}

} // namespace
