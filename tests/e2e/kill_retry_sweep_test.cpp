// The kill sweep with the unit damaged between the kill and the run again: a byte of a backup
// file flipped, a backup file cut short, the backup's mark deleted, or a package that must be
// refused. Every run again ends with the new flash and 0, or the old flash and a refusal; a
// damaged backup may be held (flash as the kill left it, a run error, the backup kept), but a
// mixed flash never comes with 0.
#include "support/flash_unit_test.h"
#include "sweep_totals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Retry {
    const char *variant;
    const char *profile;
    const char *package;
};

class KillRetrySweep : public quor::test::FlashUnitTest, public ::testing::WithParamInterface<Retry> {};

TEST_P(KillRetrySweep, RunAgainEndsNewOrOldAndRefusedNeverMixedWithSuccess)
{
    const Retry &r = GetParam();
    quor::test::SweepTotals s = quor::test::RunSimSweep(
        {"--kill", "--retry", r.variant, "--profile", r.profile, "--package", r.package, "--jobs", "2"});
    std::printf("%s", s.out.c_str());
    ASSERT_TRUE(s.totals.count("runs")) << "the sweep did not run";
    EXPECT_GT(s.totals["runs"], 10);
    EXPECT_EQ(s.totals["mixed"], 0);
    EXPECT_EQ(s.totals["inconsistent"], 0);
    EXPECT_EQ(s.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, KillRetrySweep,
                         ::testing::Values(Retry{"flip", "sweep", "sweep-move"},
                                           Retry{"truncate", "sweep", "sweep-move"},
                                           Retry{"no-mark", "sweep", "sweep-move"},
                                           Retry{"refused", "sweep", "sweep-move"},
                                           Retry{"flip", "msys-sweep", "msys-sweep-move"},
                                           Retry{"refused", "msys-sweep", "msys-sweep-move"}),
                         [](const auto &info) {
                             std::string name = std::string(info.param.variant) + "_" + info.param.profile;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
