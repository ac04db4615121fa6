// Access to a trapped process of the unit, for the calls the launcher answers on its behalf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace quor::sim {

// Copies len bytes at addr in process pid into buf, or buf to addr; false unless all of them
// were copied.
bool ReadTarget(pid_t pid, uint64_t addr, void *buf, size_t len);
bool WriteTarget(pid_t pid, uint64_t addr, const void *buf, size_t len);

// A duplicate of descriptor fd of process pid (the caller closes it), or -1. A socket keeps
// the unit's network namespace.
int TargetFd(pid_t pid, int fd);

} // namespace quor::sim
