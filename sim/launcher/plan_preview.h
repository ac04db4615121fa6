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
    int runError = 0;              // the run error the update program ends with before the rewrite, 0 for none
    std::vector<std::string> log;  // the update program's system log lines up to there
};

struct PlanInputs {
    std::string profile = "normal";
    std::string package;                // a built package's name or a directory
    std::vector<std::string> overrides; // "key=value" over the profile's settings
    std::string flashImage;             // a flash image of the profile's layout to start from instead
    bool group = false;                 // the update program's -g
};

// The update program itself, in a throwaway unit made from the profile, runs its steps in its
// own order up to the first change of the flash: admission, preconditions, the directory's
// checks, the plan, the images and their digests, the backup, the layout and the rewrite's
// sources. False with *error when something failed there: out->runError is then the run error
// the run would end with (and out->log says why), or 0 when the preview itself could not be
// made (the profile has no FIS directory, no unit could run).
bool ComputePlanPreview(const Tools &tools, const PlanInputs &in, PlanPreview *out, std::string *error);

// The device of the partition named "FIS Directory" in a profile's settings, or -1.
int FisDirectoryDevice(const Settings &settings);

// The directory of a FIS flash image as a map input: base, size, erase block of its layout.
bool DirectoryOfImage(const std::string &image, const std::string &layoutPath, int device, std::string *raw,
                      FlashMap *geometry, uint64_t *address);

} // namespace quor::sim
