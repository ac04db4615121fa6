// Files that the unit's programs write ("/tmp/update.progress", "/tmp/update.message", the
// update log, the stand-ins' journal), read by the launcher from the host side. The unit is
// root in its own tree and may have put a link or a FIFO at any of those paths: each is
// resolved beneath the unit's root, as the unit itself would see it, and only a regular file
// is ever opened for reading, so that nothing of the host reaches the report and no read can
// block the launcher.
#pragma once

#include <string>

#include "internal/owned.h"

namespace quor::sim {

class UnitFiles {
public:
    // hostRoot: the directory that is "/" for the paths asked (the unit's root, or its
    // /dev/.quor-sim as seen from the host).
    explicit UnitFiles(const std::string &hostRoot);
    // A read-only, non-blocking descriptor of the regular file at path, or -1.
    int Open(const std::string &path) const;
    // The file's contents; "" (and *found false) when it is missing or not a regular file.
    std::string Read(const std::string &path, bool *found = nullptr) const;
    long long Size(const std::string &path) const;
    // A path under /proc/self/fd naming the directory at path (for inotify), or "".
    std::string DirectoryHandle(const std::string &path, quor::UniqueFd *holder) const;

private:
    int Resolve(const std::string &path, int flags) const;
    quor::UniqueFd root_;
};

} // namespace quor::sim
