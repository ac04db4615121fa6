#include "updater/analysis/analysis.h"

#include "updater/migrate/migration_table.h"

// Sets the flag of every step the installed build selects. A flag set from other facts is left
// to the rest of the analysis.
extern "C" void UPDTSetMigrationFlags(int buildNumber)
{
    using updt::migrate::BuildGate;
    for (const updt::migrate::MigrationStep &step : updt::migrate::MigrationSteps()) {
        if (updt::migrate::GateHolds(step.gate, buildNumber))
            *step.pFlag |= step.bit;
        else if (step.gate.kind == BuildGate::kNever)
            *step.pFlag = 0;
    }
}
