// The service settings readers work on fixed paths under "/etc". A fuzz process gets its own
// mount namespace with an empty "/etc" once, so that those paths are its own; where that
// cannot be had (not root), the targets that need it do nothing.
#pragma once

#include <sched.h>
#include <sys/mount.h>

namespace quor::fuzz {

inline bool PrivateEtc()
{
    static const bool ok = unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           mount("tmpfs", "/etc", "tmpfs", 0, "size=64m") == 0;
    return ok;
}

} // namespace quor::fuzz
