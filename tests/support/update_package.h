// The package side of the whole-update tests: image bytes, the package staged on a unit with
// this build's updater beside it, and the run of that updater.
#pragma once

#include "support/sim_unit.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quor::test {

// Where the updates of these tests are unpacked and run from.
inline const std::string kPackageDir = "/volume1/upd@te";

// n bytes that are the same for the same seed and differ from seed to seed, so that an image
// written to the wrong place or only in part shows.
std::string Pattern(const std::string &seed, size_t n);

// A whole file of the host; empty when it cannot be read.
std::string ReadHost(const std::string &path);

// Copies the package directory into the unit with this build's updater beside it, and arms
// the flash driver's faults ("fail erase mtd3 1 EIO", ...) for the following runs. "" or what
// went wrong.
std::string StageUpdate(SimUnit &unit, const std::string &package, const std::vector<std::string> &faults);

// Runs the staged updater with these arguments.
SimRun RunUpdater(SimUnit &unit, const std::vector<std::string> &args);

} // namespace quor::test
