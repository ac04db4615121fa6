// What a run did to the unit's settings files: a copy of them is taken before the unit starts
// and after it has ended, and every file that differs is reported with a unified diff, so that
// a user sees what an update changed in the configuration.
//
// Settings files are everything under /etc, /etc.defaults and /usr/quor/etc (the crontab
// included), the configuration saved on each volume ("/volumeN/s@vedconfig") and the
// configuration backups the network backup targets keep ("configbackup.dss" below
// "/var/services/NetBackup"). Files are read from the host side, resolved beneath the unit's
// root as the unit sees them; links are never followed below the first directory, and only
// regular files are opened.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quor::sim {

struct SettingsFile {
    bool link = false;     // a symbolic link; text is its target
    bool large = false;    // too large to keep: compared by size and modification time
    std::string text;      // contents (or the link's target)
    uint64_t size = 0;     // bytes
    long long mtimeNs = 0; // modification time, for large files only
    mode_t mode = 0;       // permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};

// Unit path -> file.
using SettingsSnapshot = std::map<std::string, SettingsFile>;

struct SettingsChange {
    std::string path;    // in the unit
    std::string change;  // "changed", "created" or "removed"
    bool binary = false; // no text diff: not UTF-8 text, a link or too large
    bool secret = false; // holds passwords or their hashes: named, contents never shown
    std::string note;    // mode, owner or kind changes ("" when none)
    std::string diff;    // unified diff, "" for binary files and when only the note changed
};

// The settings files of the unit whose root is hostRoot (the state's root/ directory).
SettingsSnapshot SnapshotSettings(const std::string &hostRoot);

// Every file that differs between the two snapshots, by path.
std::vector<SettingsChange> DiffSettings(const SettingsSnapshot &before, const SettingsSnapshot &after);

// A unified diff with three lines of context between two texts; "" when they are equal.
// An empty label pair means a created ("/dev/null" before) or removed file.
std::string UnifiedDiff(const std::string &labelBefore, const std::string &labelAfter, const std::string &before,
                        const std::string &after);

} // namespace quor::sim
