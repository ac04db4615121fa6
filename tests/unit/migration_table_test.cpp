// The migration table as the analysis, the run and the settings snapshot read it.
#include "updater/migrate/migration_table.h"
#include "updater/snapshot/settings_snapshot_format.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace updt::migrate;

// A snapshot records its roots in this order; a run that finds an earlier run's snapshot reads
// it back, so the table's paths must give the same roots.
TEST(MigrationTable, SnapshotRootsAreTheTreesAndTheFilesTheStepsName)
{
    using namespace updt::snapshot;
    const std::vector<SnapshotRoot> roots = SnapshotRoots();
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0].path, "/etc");
    EXPECT_EQ(roots[0].kind, kTree);
    EXPECT_EQ(roots[1].path, "/usr/quor/etc");
    EXPECT_EQ(roots[1].kind, kTree);
    EXPECT_EQ(roots[2].path, "/var/packages/SqueezeCenter/target/MySQL");
    EXPECT_EQ(roots[2].kind, kFiles);
    EXPECT_EQ(roots[2].names, (std::vector<std::string>{"errmsg.sys", "errmsg.txt"}));
    EXPECT_EQ(roots[3].path, "/var/services/NetBackup");
    EXPECT_EQ(roots[3].kind, kBackupTargets);
    for (const SnapshotRoot &root : roots) {
        if (root.kind != kFiles) {
            EXPECT_TRUE(root.names.empty()) << root.path;
        }
    }
}

// Each step has its own flag (or its own bit of the database mask), a step of every run has
// none, and the rows of a phase stand together in the order the run takes the phases.
TEST(MigrationTable, EachStepHasItsOwnFlagAndThePhasesFollowTheRun)
{
    std::set<std::pair<const int *, int>> flags;
    std::set<std::string> names;
    Phase last = Phase::kPreFlash;
    for (const MigrationStep &step : MigrationSteps()) {
        SCOPED_TRACE(step.szName);
        EXPECT_TRUE(names.insert(step.szName).second);
        EXPECT_NE(step.run, nullptr);
        EXPECT_GE(step.phase, last);
        last = step.phase;
        if (step.gate.kind == BuildGate::kEveryRun) {
            EXPECT_EQ(step.pFlag, nullptr);
            continue;
        }
        ASSERT_NE(step.pFlag, nullptr);
        EXPECT_NE(step.bit, 0);
        EXPECT_TRUE(flags.insert({step.pFlag, step.bit}).second);
        if (step.gate.kind == BuildGate::kBuildRange) {
            EXPECT_LE(step.gate.minBuild, step.gate.maxBuild);
        }
        // Only the steps before the flash and the configuration update decide the run.
        if (step.nRunError != 0) {
            EXPECT_TRUE(step.phase == Phase::kPreFlash || step.phase == Phase::kConfiguration);
        }
    }
}

TEST(MigrationTable, GateOfABuildRange)
{
    const BuildGate gate = {.kind = BuildGate::kBuildRange, .minBuild = 401, .maxBuild = 424};
    EXPECT_FALSE(GateHolds(gate, 400));
    EXPECT_TRUE(GateHolds(gate, 401));
    EXPECT_TRUE(GateHolds(gate, 424));
    EXPECT_FALSE(GateHolds(gate, 425));
    const BuildGate refused = {.kind = BuildGate::kBuildRange, .maxBuild = 865, .unitCheck = [] { return false; }};
    EXPECT_FALSE(GateHolds(refused, 100));
    for (auto kind : {BuildGate::kEveryRun, BuildGate::kOtherFacts, BuildGate::kNever})
        EXPECT_FALSE(GateHolds({.kind = kind, .maxBuild = 1000}, 100));
}
