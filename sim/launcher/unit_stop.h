// The unit's own stop at its end, before the teardown stops what is left.
#pragma once

#include <string>

#include "launcher/unit.h"

namespace quor::sim {

// Runs the profile's "stop_command" (a shell command line of the unit, for example
// "/usr/quor/etc/rc.d/S20pgsql.sh stop") in the unit's root as root and waits for it, at most
// 30 seconds. Nothing when the profile has none. Its output goes to out/stop.log.
void RunStopCommand(const UnitLaunch &l, const std::string &root);

} // namespace quor::sim
