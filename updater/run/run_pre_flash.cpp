#include "updater/run/run_error.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/flash/flash_patch.h"
#include "updater/migrate/migrate.h"

#include <quor/file.h>

#include <sys/stat.h>
#include <unistd.h>

// Migrations that need the old system's files as the old flash images left them.
int UPDTRunPreFlashSteps(void)
{
    if (gblRecoverFISDirectory && RecoverFISDirTable_Q90RPlus_V284() < 0)
        return RUN_ERR_FLASH_REWRITE;
    if (gblFixFTPPassivePortRange && UpdateFTPPassivePortRange() < 0)
        return RUN_ERR_MIGRATION;
    if (gblUpdateRsyncdConf) {
        UpdateRsyncdConf();
        chmod("/etc/rsyncd.secrets", 0640);
        chown("/etc/rsyncd.secrets", 0, 25);
    }
    if (gblUpdateRsyncdSecrets)
        CheckAndUpdateRsyncdSecrets();
    if (gblUpdateSmmspGroup)
        CheckAndUpdateSmmspGroup();
    if (gblConvertUSBBackup)
        ConvertUSBBackupToLocalBackup();
    if (gblConvertNetBackup) {
        ConvertNetBackupSets();
        MoveNetBackupConfigBackup();
    }
    if (gblConvertCodepage) {
        ConvertCodepageKey("codepage");
        ConvertCodepageKey("codepage_mediaservice");
        SLIBFileRemoveKey("/etc/quorinfo.conf", "codepage_apple");
    }
    return RUN_OK;
}
