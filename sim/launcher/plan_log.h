// The update program's plan code logs to the system log, as it does on a unit. quor-sim runs
// that code on the host for a preview, and the host's log is no place for a unit's lines: the
// quor-sim program keeps them in memory instead (plan_log.cpp, linked into it alone).
#pragma once

#include <string>
#include <vector>

namespace quor::sim {

// The lines logged so far in this process, oldest first.
const std::vector<std::string> &PlanLogLines();

} // namespace quor::sim
