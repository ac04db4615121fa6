// A descriptor closed on every path, for the library and the update program.
#pragma once

#include <unistd.h>

namespace quor {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    // Closes now and reports whether the kernel accepted the last writes.
    int Close()
    {
        int rc = fd >= 0 ? close(fd) : 0;
        fd = -1;
        return rc;
    }
};

} // namespace quor
