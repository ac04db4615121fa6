// The settings sweep on units of older builds: settings operations of a clean update (ten of
// them, spread over the run, so that a profile takes a minute or two; the output says which)
// failed once, and killed once with the update run again. A failed run must leave the old flash
// and the old settings byte for byte, a successful one the new flash and the settings of a clean
// run; a killed run followed by the same update must end as either.
#include "support/flash_unit_test.h"
#include "sweep_totals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class SettingsSweep : public quor::test::FlashUnitTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(SettingsSweep, EveryFailedOrKilledUpdateEndsWithTheOldOrTheNewSettings)
{
    quor::test::SweepTotals s = quor::test::RunSimSweep(
        {"--settings", "--ops", "10", "--profile", GetParam(), "--jobs", "2"});
    std::printf("%s", s.out.c_str());
    ASSERT_TRUE(s.totals.count("runs")) << "the sweep did not run";
    EXPECT_GE(s.totals["runs"], 20);
    EXPECT_GT(s.totals["new"], 0);
    EXPECT_EQ(s.totals["inconsistent"], 0);
    EXPECT_EQ(s.totals["mixed"], 0);
    EXPECT_GT(s.totals["old"], 0) << "no fault made the update fail";
    EXPECT_EQ(s.status, 0);
}

INSTANTIATE_TEST_SUITE_P(OldUnits, SettingsSweep, ::testing::Values("old-105", "old-450", "old-770"),
                         [](const auto &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
