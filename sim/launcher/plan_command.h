// quor-sim plan [--profile P] --package X [--svg FILE] [--directory FILE] [--width N] [--log]
#pragma once

#include "launcher/state.h"

namespace quor::sim {

// 0 done, 1 the plan was refused or a file could not be written, -1 bad arguments.
int PlanCommand(const Tools &tools, int argc, char **argv);

} // namespace quor::sim
