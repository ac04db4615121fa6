/*
 * Leaves the "/.NormalShutdown" marker on the installed system partition after a completed run. It
 * writes the marker directly when running from that partition. Otherwise it first mounts the
 * partition at "/tmpRoot" from "/dev/md0" with RAID support, or from "/dev/hda1" without.
 */
#include "updater/run/execute.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"

#include <quor/raid.h>

// From the RAM disk the installed system partition is not mounted: it is mounted first.
void UPDTMarkNormalShutdown(void)
{
    if (!gblRamdiskRoot) {
        const char *const touch[] = {"touch", "/.NormalShutdown", nullptr};
        UPDTExecuteArgv("touch /.NormalShutdown", touch);
        return;
    }
    if (SLIBConfSupportRAID()) {
        const char *const mount[] = {"mount", "/dev/md0", "/tmpRoot", nullptr};
        UPDTExecuteArgv("mount /dev/md0 /tmpRoot", mount);
    } else {
        const char *const mount[] = {"mount", "/dev/hda1", "/tmpRoot", nullptr};
        UPDTExecuteArgv("mount /dev/hda1 /tmpRoot", mount);
    }
    // A failed mount is only logged, and the touch is still tried.
    const char *const touch[] = {"touch", "/tmpRoot/.NormalShutdown", nullptr};
    UPDTExecuteArgv("touch /tmpRoot/.NormalShutdown", touch);
}
