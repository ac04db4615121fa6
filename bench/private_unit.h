// The private mount namespace the benches that touch fixed paths run in.
#pragma once

#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>

namespace quor::bench {

// A private mount namespace with fresh "/tmp", "/etc" and "/var", and a "/usr" that shows
// the host's entries plus an empty "/usr/quor" (nothing is created on the host).
inline bool PrivateUnit()
{
    namespace fs = std::filesystem;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
        return false;
    const char *stage = "/tmp/usr-stage";
    fs::create_directories(stage);
    if (mount("tmpfs", stage, "tmpfs", 0, "mode=0755") != 0)
        return false;
    for (const auto &e : fs::directory_iterator("/usr")) {
        if (e.path().filename() == "quor")
            continue;
        fs::path to = fs::path(stage) / e.path().filename();
        if (e.is_symlink()) {
            fs::create_symlink(fs::read_symlink(e.path()), to);
        } else if (e.is_directory()) {
            fs::create_directory(to);
            if (mount(e.path().c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                return false;
        }
    }
    fs::create_directories(std::string(stage) + "/quor");
    if (mount(stage, "/usr", nullptr, MS_MOVE, nullptr) != 0)
        return false;
    for (const char *dir : {"/etc", "/var"})
        if (mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0)
            return false;
    fs::create_directories("/tmp/lock");
    return true;
}

} // namespace quor::bench
