#include <quor/error.h>
#include <quor/lock.h>

#include <cstdio>

#include "lock_table.h"

extern "C" int SLIBFileLockCloseAll(void)
{
    // Close only: flock locks belong to the open file description the parent shares with
    // us, so unlocking here would take the parent's locks away.
    bool ok = true;
    for (quor::lock::Entry *e = quor::lock::table(); e->bit; ++e) {
        if (e->stream && std::fclose(e->stream) != 0)
            ok = false;
        e->stream = nullptr;
        e->count = 0;
        e->mode = 0;
    }
    if (!ok) {
        QUOR_ERR(QUOR_ERR_UNLOCK_FAILED);
        return -1;
    }
    return 0;
}
