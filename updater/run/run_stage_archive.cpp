#include "updater/run/execute.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

// The new system partition is unpacked from the volume at the next boot.
void UPDTStageArchive(void)
{
    char szSource[UPDT_DIR_MAX + 16];
    char szTarget[UPDT_VOLUME_MAX + 24];
    std::snprintf(szSource, sizeof szSource, "%s/%s", UPDTRunState().szUpdateDir, "hda1.tgz");
    std::snprintf(szTarget, sizeof szTarget, "%s/%s", UPDTRunState().szUpdateVolume, "QuorUpgrade.tar.gz");
    struct stat st;
    if (lstat(szSource, &st) != 0)
        return;
    // The plan refused a package whose archive is not a regular file; one swapped in since then
    // is not moved into place either.
    if (!S_ISREG(st.st_mode)) {
        syslog(LOG_ERR, "%s(%d): [%s] is not a regular file, not staged", __func__, __LINE__, szSource);
        return;
    }

    char szCmd[sizeof szSource + sizeof szTarget + 16];
    std::snprintf(szCmd, sizeof szCmd, "/bin/mv -f %s/%s %s/%s", UPDTRunState().szUpdateDir, "hda1.tgz",
                  UPDTRunState().szUpdateVolume, "QuorUpgrade.tar.gz");
    const char *const argv[] = {"/bin/mv", "-f", "--", szSource, szTarget, nullptr};
    if (UPDTExecuteArgv(szCmd, argv) != 0)
        syslog(LOG_ERR, "%s(%d): mv %s to %s/%s fail.", __func__, __LINE__, "hda1.tgz", UPDTRunState().szUpdateVolume,
               "QuorUpgrade.tar.gz");
}
