/*
 * Builds the list of places a snapshot covers: the two fixed trees, then one kFiles root per
 * directory holding a migration-touched path outside them, then one kBackupTargets root per
 * backup-target path. Paths inside a tree are skipped because the tree already records them, and
 * each kFiles root keeps its names in first-seen order, each name once.
 */
#include "updater/snapshot/settings_snapshot_format.h"

#include "updater/migrate/migration_table.h"

#include <algorithm>
#include <string_view>

namespace updt::snapshot {

namespace {

constexpr const char *kTrees[] = {"/etc", "/usr/quor/etc"};

// Only paths strictly below a tree count: "/etc/x" does, while "/etc" and "/etcx" do not.
bool InTree(std::string_view path)
{
    return std::any_of(std::begin(kTrees), std::end(kTrees), [path](std::string_view tree) {
        return path.size() > tree.size() && path.starts_with(tree) && path[tree.size()] == '/';
    });
}

// The root of the file's directory, made when it is the first file there.
SnapshotRoot &FilesRoot(std::vector<SnapshotRoot> *pRoots, std::string_view dir)
{
    // A linear search; a kTree root never matches because its kind differs.
    for (SnapshotRoot &root : *pRoots)
        if (root.kind == kFiles && root.path == dir)
            return root;
    return pRoots->emplace_back(SnapshotRoot{std::string(dir), kFiles, {}});
}

} // namespace

std::vector<SnapshotRoot> SnapshotRoots()
{
    using migrate::TouchedPath;
    std::vector<SnapshotRoot> roots, targets;
    for (const char *szTree : kTrees)
        roots.push_back({szTree, kTree, {}});
    for (const migrate::MigrationStep &step : migrate::MigrationSteps()) {
        for (const TouchedPath &touched : step.rgPaths) {
            if (touched.kind == TouchedPath::kNone || InTree(touched.szPath))
                continue;
            std::string_view path = touched.szPath;
            if (touched.kind == TouchedPath::kBackupTargets) {
                targets.push_back({std::string(path), kBackupTargets, {}});
                continue;
            }
            // A path "/d/e/n.conf" gives the directory "/d/e" and the name "n.conf".
            const size_t slash = path.rfind('/');
            std::vector<std::string> &names = FilesRoot(&roots, path.substr(0, slash)).names;
            std::string name(path.substr(slash + 1));
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        }
    }
    // Targets are appended last, so the order is trees, then files, then targets.
    roots.insert(roots.end(), targets.begin(), targets.end());
    return roots;
}

} // namespace updt::snapshot
