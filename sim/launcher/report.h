// The report of one run of a unit: what a user and the unit would see.
#pragma once

#include <string>
#include <vector>

#include "launcher/config_diff.h"
#include "launcher/flash_map.h"
#include "launcher/flash_view.h"
#include "launcher/progress.h"
#include "launcher/supervisor.h"
#include "launcher/syslog_sink.h"
#include "sim/flash/flash_client.h"

namespace quor::sim {

struct ProgressSeen {
    long long ms = 0;
    Progress progress;
};

struct PartitionReport {
    std::string device;
    std::string name; // the partition's name in the profile
    Window before, after;
    bool present = false;     // the device exists after the run
    bool changed = false;     // contents or window differ
    flash::Counters counters; // the flash driver's, for this device
};

struct RunReport {
    std::string profile;
    std::string state;
    std::vector<std::string> command;
    std::string setupError; // the unit could not be built; nothing ran
    bool exited = false;    // the program's wait status is known
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;
    bool interrupted = false;
    long long bootMs = 0, totalMs = 0;
    std::vector<ProgressSeen> progress;
    std::string messageFile;
    std::vector<std::string> updateLog;
    std::vector<SyslogMessage> syslog;
    std::vector<std::vector<std::string>> journal; // program, then its argument vector
    std::vector<KernelCallRecord> kernelCalls;
    bool flash = false;
    std::vector<PartitionReport> partitions;
    std::vector<SettingsChange> settingsChanges; // settings files the run changed
    FlashMap flashMap;                           // the FIS directory's partitions before and after (RedBoot flashes)
    bool captured = false;                       // the program's output went to stdoutText/stderrText
    std::string stdoutText, stderrText;
};

// Message key of a run error number (the updater's exit status), "" outside 0..24.
const char *MessageKey(int runError);

// colour: the flash picture in colours, for a terminal.
std::string FormatTextReport(const RunReport &r, bool colour = false);
std::string FormatJsonReport(const RunReport &r);

} // namespace quor::sim
