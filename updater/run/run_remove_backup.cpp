/*
 * Deletes the package's "b@ckup" directory with rm, unless keep is set; then it only logs where
 * the old images stay.
 */
#include "updater/run/execute.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/flash/flash_patch.h"

#include <syslog.h>

#include <cstdio>

void UPDTRemoveBackup(bool keep)
{
    char szPath[UPDT_DIR_MAX + sizeof UPDT_BACKUP_DIR + 1];
    std::snprintf(szPath, sizeof szPath, "%s/%s", UPDTRunState().szUpdateDir, UPDT_BACKUP_DIR);
    if (keep) {
        syslog(LOG_ERR, "%s(%d): rollback failed, keep the old images in [%s]", __func__, __LINE__, szPath);
        return;
    }
    // szCmd is the readable form of the command for the log. The argv array carries the path as
    // one argument after "--", so a path starting with '-' is not read as an option.
    char szCmd[sizeof szPath + 16];
    std::snprintf(szCmd, sizeof szCmd, "/bin/rm -rf %s/%s", UPDTRunState().szUpdateDir, UPDT_BACKUP_DIR);
    syslog(LOG_ERR, "szCmd=[%s]", szCmd);
    // rm removes symbolic links below the directory, never what they point to
    const char *const argv[] = {"/bin/rm", "-rf", "--", szPath, nullptr};
    UPDTExecuteArgv(szCmd, argv);
}
