// The patch plan of a package for a unit, computed by the update program's own plan code
// against the unit's flash as built from its profile; nothing is written anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"
#include "launcher/flash_map.h"
#include "launcher/state.h"

namespace quor::sim {

struct PlanRow { // one row of the update program's plan table after its layout step
    std::string partition, file;
    uint32_t start = 0, dataLength = 0, size = 0;
    int32_t balance = 0, delta = 0;
    bool needUpdate = false;
};

struct PlanPreview {
    FlashMap map;
    std::vector<PlanRow> rows;
    bool junior = false;
    std::string directoryDevice;   // "mtd7" or "mtd5"
    uint64_t directoryAddress = 0; // flash address of the "FIS Directory" partition
    std::string directoryBefore;   // its bytes now
    std::string directoryAfter;    // its bytes once the run has updated every entry it rewrites
};

// profile: a built profile's name; package: a built package's name or a directory. The plan
// code changes into the package directory while it runs and back afterwards. False with
// *error when the profile has no FIS directory or the plan refuses the package (the update
// program would then end with run error 19 or 20 before touching the flash).
bool ComputePlanPreview(const Tools &tools, const std::string &profile, const std::string &package, PlanPreview *out,
                        std::string *error);

// The device of the partition named "FIS Directory" in a profile's settings, or -1.
int FisDirectoryDevice(const Settings &settings);

// The directory of a FIS flash image as a map input: base, size, erase block of its layout.
bool DirectoryOfImage(const std::string &image, const std::string &layoutPath, int device, std::string *raw,
                      FlashMap *geometry, uint64_t *address);

} // namespace quor::sim
