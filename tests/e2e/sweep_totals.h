// Runs "quor-sim sweep" with the given arguments and reads the totals of its last line
// ("sweep runs=N old=N new=N [held=N] mixed=N inconsistent=N").
#pragma once

#include "support/run_program.h"
#include "support/sim_unit.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quor::test {

struct SweepTotals {
    int status = -1;
    std::string out;
    std::map<std::string, int> totals;
};

inline SweepTotals RunSimSweep(const std::vector<std::string> &args)
{
    SweepTotals s;
    std::vector<std::string> argv = {SimProgram(), "sweep"};
    argv.insert(argv.end(), args.begin(), args.end());
    s.status = RunProgram(argv, &s.out);
    size_t at = s.out.rfind("sweep runs=");
    if (at != std::string::npos) {
        std::istringstream in(s.out.substr(at + 6));
        std::string field;
        while (in >> field) {
            size_t eq = field.find('=');
            if (eq != std::string::npos)
                s.totals[field.substr(0, eq)] = std::stoi(field.substr(eq + 1));
        }
    }
    return s;
}

} // namespace quor::test
