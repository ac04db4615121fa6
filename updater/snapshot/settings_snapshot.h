// A copy of the settings the run's migrations may change, taken before the first of them and
// put back byte for byte when the run ends with the old flash. It covers the settings trees and
// the files the migration table names (settings_snapshot_roots.cpp); the data volume's own data
// is not part of it.
#pragma once

#include <stdint.h>

#include <string>

namespace updt {

// Size and SHA-256 of a file as the run stored it.
struct FileDigest {
    uint64_t size = 0;
    unsigned char sha256[32] = {};
    bool operator==(const FileDigest &) const = default;
};

// 0 with the digest of the file at path, or -1 (errno set).
int DigestFile(const std::string &path, FileDigest *pDigest);
std::string DigestHex(const FileDigest &digest);
bool DigestFromHex(const std::string &hex, FileDigest *pDigest);

// Records every covered file, directory and link (contents, owner, group, mode, link target)
// and every covered name that is absent into a new file at path, synced. 0 with its digest,
// or -1 logged.
int TakeSettingsSnapshot(const std::string &path, FileDigest *pDigest);

// Reads the snapshot at path, checks it against digest, and puts back every recorded entry
// that differs now, removing what was created since. 0, or -1 with *pFailed naming the first
// path that could not be put back (or the snapshot itself when it does not match).
int RestoreSettingsSnapshot(const std::string &path, const FileDigest &digest, std::string *pFailed);

} // namespace updt
