// quor-sim plan [--profile P] --package X [--set K=V]... [--flash IMAGE] [-g] [--svg FILE]
//               [--directory FILE] [--width N] [--log] [--html FILE]
#pragma once

#include <string>

#include "launcher/plan_preview.h"
#include "launcher/state.h"

namespace quor::sim {

struct PlanArgs {
    PlanInputs in;
    std::string svg, directory, html; // the picture (plan-PROFILE-PACKAGE.svg when ""), the FIS directory after
    int width = 64;                   // of the terminal's bars
    bool log = false;                 // the update program's log lines as well
};

// 0 done, 1 the plan was refused or a file could not be written.
int PlanCommand(const Tools &tools, PlanArgs args);

// quor-sim plan-check PROGRAM-PATH [-g], run by the preview inside its throwaway unit: the update
// program's steps up to its first change of the flash, as if it were PROGRAM-PATH. Prints
// "runerror N", the plan rows ("row ...", after the layout, when nothing failed) and the log
// lines ("log ...").
int PlanCheckCommand(const char *szSelf, bool group);

} // namespace quor::sim
