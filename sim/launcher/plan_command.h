// quor-sim plan [--profile P] --package X [--set K=V]... [--flash IMAGE] [-g] [--svg FILE]
//               [--directory FILE] [--width N] [--log]
#pragma once

#include "launcher/state.h"

namespace quor::sim {

// 0 done, 1 the plan was refused or a file could not be written, -1 bad arguments.
int PlanCommand(const Tools &tools, int argc, char **argv);

// quor-sim plan-check PROGRAM-PATH [-g], run by the preview inside its throwaway unit: the update
// program's steps up to its first change of the flash, as if it were PROGRAM-PATH. Prints
// "runerror N", the plan rows ("row ...", after the layout, when nothing failed) and the log
// lines ("log ...").
int PlanCheckCommand(int argc, char **argv);

} // namespace quor::sim
