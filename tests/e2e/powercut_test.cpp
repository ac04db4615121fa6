// The power-cut study of the sweep profile: a cut during each flash operation of a clean
// update, judged as the boot loader would.
#include "support/flash_unit_test.h"
#include "support/run_program.h"
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

class PowerCut : public quor::test::FlashUnitTest {};

TEST_F(PowerCut, SweepProfileWindowIsFoundAndBounded)
{
    std::string out;
    int rc = quor::test::RunProgram(
        {quor::test::SimProgram(), "powercut", "--profile", "sweep", "--package", "sweep-move"}, &out);
    std::printf("%s", out.c_str());
    // A study is printed only when the journal rebuilds the run's flash byte for byte; here the
    // library archive moves onto a block without image data, which is erased in a call of its
    // own before the rest of the partition.
    ASSERT_EQ(rc, 0) << out;
    std::map<std::string, long long> f;
    size_t at = out.rfind("powercut ops=");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(out.substr(at + 9));
    for (std::string field; in >> field;) {
        size_t eq = field.find('=');
        if (eq != std::string::npos)
            f[field.substr(0, eq)] = std::stoll(field.substr(eq + 1));
    }
    EXPECT_GT(f["ops"], 50);
    // The kernel is rewritten in place: a cut there cannot leave a bootable unit...
    EXPECT_GT(f["unbootable_ops"], 0);
    EXPECT_NE(out.find("zImage"), std::string::npos);
    // ...but the backup before it and the library archive after it are harmless.
    EXPECT_LT(f["unbootable_ops"], f["ops"]);
    EXPECT_GT(f["unbootable_ms"], 0);
    EXPECT_LT(f["unbootable_ms"], f["time_ms"]);
}

} // namespace
