// The one place where the library issues the appliance's own system calls.
#pragma once

namespace quor::kernel {

// Issues appliance system call nr with one argument; 0 or -1 with errno (ENOSYS where the
// build does not issue it).
long call(long nr, long arg);

} // namespace quor::kernel
