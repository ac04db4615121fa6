// Holder of a device opened with QUORMTDOpen: closed on every path, through the MTD layer.
#pragma once

#include "mtd/mtd.h"

namespace quor::mtd {

struct Handle {
    int h;
    explicit Handle(int handle) : h(handle) {}
    ~Handle()
    {
        if (h >= 0)
            QUORMTDClose(h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool ok() const { return h >= 0; }
    // Closes now and reports whether the driver accepted the last writes.
    int Close()
    {
        int handle = h;
        h = -1;
        return handle >= 0 ? QUORMTDClose(handle) : 0;
    }
};

} // namespace quor::mtd
