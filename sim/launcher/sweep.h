// Kill sweep (--kill): the update is killed at each flash operation of the clean run in turn,
// as a power cut or an impatient administrator would stop it, and then run again unchanged; the
// outcome is that of the second run, which must end with the new flash and exit status 0, or
// refuse with the old flash back in place.
//
// Retry variants of the kill sweep (--retry): between the kill and the run again, the unit is
// damaged as a user or a failing disk might: "flip" changes one byte of a backup file (each kill
// point takes the next file of "b@ckup" in name order), "truncate" cuts a backup file to half
// its size (likewise in turn), "no-mark" deletes the backup's mark, "refused" gives the run
// again a package that must be refused (its build is not newer). The run again must end with
// the new flash and 0, or with the old flash and its refusal; a damaged backup may also be
// held: the flash left as the kill left it, with a run error and the backup kept for a look.
// Never a mixed flash with 0.
//
// Fault sweep: one clean update on a unit, then the same update again once per flash operation
// of that run and per fault the flash driver can inject there. After every run the flash must
// hold the old images (rolled back) or the new ones (updated), byte for byte, and the exit
// status, the last progress record and the backup directory must say which.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "launcher/state.h"

namespace quor::sim {

struct SweepCase;
struct SweepOutcome;

struct SweepOptions {
    std::string profile = "sweep";
    std::string package = "sweep-move";
    std::string updater;           // the update program to run; its unit path is in the package dir
    std::vector<std::string> args; // extra arguments of the update program
    int jobs = 2;                  // units run side by side
    int limit = 0;                 // run only the first N cases (0: all)
    bool verbose = false;          // a line per run on standard error
    bool kill = false;             // kill the update at each operation, then run it again
    std::string retry;             // with kill: "", "flip", "truncate", "no-mark" or "refused"
    // Told of the cases once the clean run has given them, and of each case's outcome as its
    // run ends (the live page's grid).
    std::function<void(const std::vector<SweepCase> &)> onCases;
    std::function<void(size_t index, const SweepOutcome &)> onOutcome;
};

// The retry variants, for the usage text and the option's check.
bool IsRetryVariant(const std::string &name);

struct SweepCase {
    std::string op;    // erase, write, read, geometry, fis, unlock, msys-format, ...
    std::string dev;   // mtdN
    int nth = 0;       // the nth such operation on dev in the run
    std::string fault; // the control line after "fault "
    std::string kind;  // errno, short, flip, refusal, kill
};

struct SweepOutcome {
    SweepCase c;
    std::string flash; // old, new or mixed
    int exitStatus = -1;
    char stage = 0;
    int progress = 0;
    bool backupKept = false;
    bool consistent = false; // exit status, progress and backup agree with the flash
    std::string why;         // what did not agree
    std::string note;        // what a retry variant damaged before the run again
};

struct SweepResult {
    int cleanOps = 0; // flash operations of the clean run that faults were injected at
    std::vector<SweepOutcome> outcomes;
    int Count(const std::string &flash) const;
    int Inconsistent() const;
};

// False with *error when the clean run itself failed or a unit could not be built.
bool RunSweep(const Tools &tools, const SweepOptions &options, SweepResult *result, std::string *error);

// The table by operation and fault, every mixed or inconsistent run, and a last line
// "sweep runs=N old=N new=N mixed=N inconsistent=N" (with "held=N" after new for a retry variant).
std::string FormatSweep(const SweepOptions &options, const SweepResult &result);

} // namespace quor::sim
