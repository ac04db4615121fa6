// The fault sweep: a full update that moves partitions, repeated with a fault injected at each
// flash operation of it in turn. No run may leave the flash neither old nor new. The kill sweep:
// the same update killed at each flash operation and run again.
#include "support/flash_unit_test.h"
#include "support/run_program.h"
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sweep {
    int status = -1;
    std::string out;
    std::map<std::string, int> totals; // runs old new mixed inconsistent
};

Sweep RunSweep(const std::vector<std::string> &args)
{
    Sweep s;
    std::vector<std::string> argv = {quor::test::SimProgram(), "sweep"};
    argv.insert(argv.end(), args.begin(), args.end());
    s.status = quor::test::RunProgram(argv, &s.out);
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

// What every sweep must show: it ran to the end with at least minRuns runs (printed for the
// log), and no run left the flash mixed or inconsistent.
void ExpectOldOrNewEverywhere(Sweep &s, int minRuns)
{
    std::printf("%s", s.out.c_str());
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_GT(s.totals["runs"], minRuns);
    EXPECT_EQ(s.totals["mixed"], 0);
    EXPECT_EQ(s.totals["inconsistent"], 0);
}

class FaultSweep : public quor::test::FlashUnitTest {};

TEST_F(FaultSweep, EveryFaultLeavesTheOldOrTheNewFlash)
{
    Sweep s = RunSweep({"--profile", "sweep", "--package", "sweep-move", "--jobs", "2"});
    ASSERT_NO_FATAL_FAILURE(ExpectOldOrNewEverywhere(s, 150));
    EXPECT_GT(s.totals["old"], 0) << "no fault made the update fail";
    EXPECT_GT(s.totals["new"], 0);
}

TEST_F(FaultSweep, MSysRepartitionEveryFaultLeavesTheOldOrTheNewFlash)
{
    Sweep s = RunSweep({"--profile", "msys-sweep", "--package", "msys-sweep-move", "--jobs", "2"});
    ASSERT_NO_FATAL_FAILURE(ExpectOldOrNewEverywhere(s, 40));
}

// A run killed at any flash operation and then run again, as an administrator would: the second
// run puts the flash back from the marked backup first and then updates, so it ends with the new
// flash and exit status 0, or refuses with the old flash in place; never success on anything else.
TEST_F(FaultSweep, RunAgainAfterAKillAtEveryOperation)
{
    Sweep s = RunSweep({"--kill", "--profile", "sweep", "--package", "sweep-move", "--jobs", "2"});
    ASSERT_NO_FATAL_FAILURE(ExpectOldOrNewEverywhere(s, 40));
}

TEST_F(FaultSweep, MSysRepartitionRunAgainAfterAKillAtEveryOperation)
{
    Sweep s = RunSweep({"--kill", "--profile", "msys-sweep", "--package", "msys-sweep-move", "--jobs", "2"});
    ASSERT_NO_FATAL_FAILURE(ExpectOldOrNewEverywhere(s, 10));
}

} // namespace
