// The migration steps of a run, one row each: when the analysis selects a step, where in the run
// it runs, what it does, whether its failure decides the run's result, what it logs and which
// files it works on by name. The analysis sets the flags from these rows, the run walks them in
// their order, and the settings snapshot covers the files they name.
#pragma once

#include <array>
#include <span>

namespace updt::migrate {

// Where in the run a step runs. The rows of a phase run in the table's order.
enum class Phase : unsigned char {
    kPreFlash,      // before the flash, while the old images are still in place
    kAfterFlash,    // after the flash, before the databases; not on the MSys route
    kDatabase,      // with the database server started (UpgradeDatabases)
    kConfiguration, // the configuration update (UPDTUpdateConfig)
};

// When the analysis selects a step.
struct BuildGate {
    enum Kind : unsigned char {
        kBuildRange, // the installed build lies in [minBuild, maxBuild] and the unit passes unitCheck
        kEveryRun,   // the step has no flag and runs on every update
        kOtherFacts, // the analysis sets the flag from other facts than the build number
        kNever,      // the flag stays clear for every installed build
    };
    Kind kind = kNever;
    int minBuild = 0;
    int maxBuild = 0;
    // Asked only when the build lies in the range; null when the range is enough.
    bool (*unitCheck)(void) = nullptr;
};

// A file a step works on by name.
struct TouchedPath {
    enum Kind : unsigned char {
        kNone,
        kFile,          // one file, changed, replaced or removed
        kBackupTargets, // a directory of network-backup targets, each target's configuration backup
    };
    Kind kind = kNone;
    const char *szPath = nullptr;
};

struct MigrationStep;

// What a phase's steps share: the database server's version, asked once before the first step
// that needs it.
struct StepContext {
    long nDbServerVersion = 0;
};

struct MigrationStep {
    const char *szName; // what the step does
    BuildGate gate;
    Phase phase;
    // The flag the analysis sets when the gate holds, and the value it adds to it (one bit of a
    // mask, or 1); the step runs when that value is set. No flag for a step of every run.
    int *pFlag = nullptr;
    int bit = 1;
    // 0, or -1 after a failure, which the step has logged with its own texts below.
    int (*run)(const MigrationStep &step, const StepContext &context) = nullptr;
    // The run error a failure gives the run; 0 when the failure is only logged.
    int nRunError = 0;
    // The step's log formats, in the order it may write them; the step's own functions in other
    // files log their own.
    std::array<const char *, 4> rgszLog = {};
    // The files the step works on by name. Those outside "/etc" and "/usr/quor/etc" are the
    // only places beside those trees that a migration changes; the settings snapshot takes
    // the trees whole and these one by one.
    std::array<TouchedPath, 2> rgPaths = {};
    // A database step that needs the server's version.
    bool blServerVersion = false;
};

// Every step, in the order of the run.
std::span<const MigrationStep> MigrationSteps();

// Whether the gate selects a step for the installed build (kBuildRange only).
bool GateHolds(const BuildGate &gate, int build);

// Whether the analysis selected the step for this run (or it runs on every run).
bool StepSelected(const MigrationStep &step);

// Whether a selected step of the phase passes pick.
bool AnySelected(Phase phase, bool (*pick)(const MigrationStep &));

// Runs the selected steps of a phase in order. Before the flash, the first failure that decides
// the run ends the phase; after it, every step runs. The run error of the first failure that
// decides the run, or 0.
int RunMigrationPhase(Phase phase, const StepContext &context = {});

} // namespace updt::migrate
