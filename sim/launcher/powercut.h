// The power-cut study: one clean update with a real part's timing, then, for each flash
// operation of it, the flash as a power cut during that operation leaves it (the driver stops;
// the block under way partly erased or partly programmed, sim/flash/power_cut.h), judged as the
// boot loader would: does the FIS directory parse, and does it point at a boot loader, kernel
// and RAM disk whose bytes are wholly the old or wholly the new images?
//
// The flash at each cut is rebuilt from the clean run's driver journal, operation by operation,
// from the old image; the whole journal must rebuild the run's final flash byte for byte, or
// the study refuses to judge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/state.h"

namespace quor::sim {

struct RunReport;

struct PowerCutOptions {
    std::string profile = "sweep";
    std::string package = "sweep-move";
    std::string updater;           // the update program; its unit path is in the package dir
    std::vector<std::string> args; // extra arguments of the update program
    std::string timing;            // the driver's "timing" arguments; empty: a real part's
    uint64_t seed = 1;             // of the partial blocks' draws
    int width = 64;                // cells of the timeline
    // Around the clean run: its state directory before it starts, its report once it is over
    // (the live page follows it).
    std::function<void(const std::string &stateDir)> beforeRun;
    std::function<void(const RunReport &report, int status)> afterRun;
};

struct PowerCut {
    int seq = 0;           // the driver's journal number of the operation
    std::string op, dev;   // erase, write, fis, read, geometry, ...; mtdN
    std::string partition; // what the operation works on (for fis: the entry's name)
    long long startMs = 0, endMs = 0;
    bool unbootable = false; // some cut during the operation leaves the unit unbootable
    std::string why;         // the first thing the boot loader would fail on
    // The share of the operation's time during which a cut leaves the unit unbootable (an
    // erase is cut once in each of its blocks, other operations once).
    double share = 0;
    std::string steps; // of an erase: '1' for each block whose cut is unbootable
};

struct PowerCutStudy {
    std::vector<PowerCut> cuts;
    long long totalMs = 0;
    std::string timing;
};

bool RunPowerCutStudy(const Tools &tools, const PowerCutOptions &options, PowerCutStudy *study, std::string *error);

// The table by partition, the causes, the timeline, and a last line
// "powercut ops=N unbootable_ops=N time_ms=N unbootable_ms=N".
std::string FormatPowerCutStudy(const PowerCutOptions &options, const PowerCutStudy &study, bool colour);

} // namespace quor::sim
