// The fault sweep: a full update that moves partitions, repeated with a fault injected at each
// flash operation of it in turn. No run may leave the flash neither old nor new.
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>

using quor::test::SimUnit;

namespace {

struct Sweep {
    int status = -1;
    std::string out;
    std::map<std::string, int> totals; // runs old new mixed inconsistent
};

Sweep RunSweep(const std::string &args)
{
    Sweep s;
    std::string cmd = quor::test::SimProgram() + " sweep " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        s.out.append(buf, n);
    int st = pclose(p);
    s.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    size_t at = s.out.rfind("sweep runs=");
    if (at != std::string::npos) {
        std::istringstream in(s.out.substr(at + 6));
        std::string field;
        while (in >> field) {
            size_t eq = field.find('=');
            if (eq != std::string::npos)
                s.totals[field.substr(0, eq)] = std::stoi(field.substr(eq + 1));
        }
    }
    return s;
}

TEST(FaultSweep, EveryFaultLeavesTheOldOrTheNewFlash)
{
    if (!SimUnit::Unavailable().empty())
        GTEST_SKIP() << SimUnit::Unavailable();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    Sweep s = RunSweep("--profile sweep --package sweep-move --jobs 2");
    std::printf("%s", s.out.c_str());
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_GT(s.totals["runs"], 150);
    EXPECT_GT(s.totals["old"], 0) << "no fault made the update fail";
    EXPECT_GT(s.totals["new"], 0);
    EXPECT_EQ(s.totals["mixed"], 0);
    EXPECT_EQ(s.totals["inconsistent"], 0);
}

TEST(FaultSweep, MSysRepartitionEveryFaultLeavesTheOldOrTheNewFlash)
{
    GTEST_SKIP() << "known defect: since the kernel-call supervisor took the network requests, the MSys route stops with 18 on the simulated unit; being fixed";
    if (!SimUnit::Unavailable().empty())
        GTEST_SKIP() << SimUnit::Unavailable();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    Sweep s = RunSweep("--profile msys-sweep --package msys-sweep-move --jobs 2");
    std::printf("%s", s.out.c_str());
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_GT(s.totals["runs"], 40);
    EXPECT_EQ(s.totals["mixed"], 0);
    EXPECT_EQ(s.totals["inconsistent"], 0);
}

} // namespace
