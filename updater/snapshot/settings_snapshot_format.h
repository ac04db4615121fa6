// The snapshot file: a header, then one record per root and per entry below it, then an end
// record. Numbers are big-endian; paths below a root are relative to it ("" is the root).
#pragma once

#include "updater/snapshot/settings_snapshot.h"

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace updt::snapshot {

inline constexpr char kMagic[8] = {'Q', 'S', 'N', 'A', 'P', '\0', '\0', '\1'};
// The settings of a unit are a few hundred KiB; anything near this is not a settings tree.
inline constexpr uint64_t kMaxBytes = 64ull << 20;

enum RootKind : uint8_t {
    kTree = 1,          // the whole tree: what is not recorded goes on a restore
    kFiles = 2,         // only the names listed, each present or absent
    kBackupTargets = 3, // each target's configuration backup, old and new place
};

enum RecordType : uint8_t {
    kRoot = 'R',
    kDir = 'D',
    kFile = 'F',
    kLink = 'L',
    kAbsent = 'A',
    kOther = 'S', // a device, FIFO, socket or another file system: recorded, never touched
    kEnd = 'E',
};

// What the migrations of a run touch, by where it lies. The trees hold every settings file the
// migrations write by a fixed path ("/etc/quorinfo.conf", the account files, the crontab,
// "/usr/quor/etc/smb.conf", "/usr/quor/etc/rc.d/..."); the other roots are the places outside
// them that the migration table names.
struct SnapshotRoot {
    std::string path;
    RootKind kind;
    std::vector<std::string> names; // kFiles: the names below path
};
// The roots by kind: the trees, the files, the backup targets; each kind in the table's order.
std::vector<SnapshotRoot> SnapshotRoots();
// Below each backup target: its configuration backup, in the target and in its "@app".
inline constexpr const char *kTargetBackup = "configbackup.dss";
inline constexpr const char *kTargetAppDir = "@app";

struct Record {
    RecordType type = kEnd;
    RootKind kind = kTree; // kRoot only
    uint32_t mode = 0, uid = 0, gid = 0;
    std::string_view path, data;
};

void AppendRecord(std::string *pOut, const Record &r);
// The record without its data, which the caller writes next (cbData bytes).
void AppendRecordHead(std::string *pOut, const Record &r, uint64_t cbData);

// Writes all of bytes to fd, resuming after interrupted and partial writes.
bool WriteAll(int fd, std::string_view bytes);
// false when the bytes are not a whole snapshot.
bool ParseSnapshot(std::string_view bytes, std::vector<Record> *pRecords);

} // namespace updt::snapshot
