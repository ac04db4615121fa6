// The fault sweep: a full update that moves partitions, repeated with a fault injected at each
// flash operation of it in turn. No run may leave the flash neither old nor new. The kill sweep:
// the same update killed at each flash operation and run again.
#include "support/flash_unit_test.h"
#include "sweep_totals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using Sweep = quor::test::SweepTotals;
using quor::test::RunSimSweep;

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
    Sweep s = RunSimSweep({"--profile", "sweep", "--package", "sweep-move", "--jobs", "2"});
    ASSERT_NO_FATAL_FAILURE(ExpectOldOrNewEverywhere(s, 150));
    EXPECT_GT(s.totals["old"], 0) << "no fault made the update fail";
    EXPECT_GT(s.totals["new"], 0);
}

TEST_F(FaultSweep, MSysRepartitionEveryFaultLeavesTheOldOrTheNewFlash)
{
    Sweep s = RunSimSweep({"--profile", "msys-sweep", "--package", "msys-sweep-move", "--jobs", "2"});
    ASSERT_NO_FATAL_FAILURE(ExpectOldOrNewEverywhere(s, 40));
}

// A run killed at any flash operation and then run again, as an administrator would: the second
// run puts the flash back from the marked backup first and then updates, so it ends with the new
// flash and exit status 0, or refuses with the old flash in place; never success on anything else.
TEST_F(FaultSweep, RunAgainAfterAKillAtEveryOperation)
{
    Sweep s = RunSimSweep({"--kill", "--profile", "sweep", "--package", "sweep-move", "--jobs", "2"});
    ASSERT_NO_FATAL_FAILURE(ExpectOldOrNewEverywhere(s, 40));
}

TEST_F(FaultSweep, MSysRepartitionRunAgainAfterAKillAtEveryOperation)
{
    Sweep s = RunSimSweep({"--kill", "--profile", "msys-sweep", "--package", "msys-sweep-move", "--jobs", "2"});
    ASSERT_NO_FATAL_FAILURE(ExpectOldOrNewEverywhere(s, 10));
}

} // namespace
