#include "updater/run/run_error.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/flash/flash_patch.h"
#include "updater/migrate/migrate.h"
#include "updater/migrate/update_config_internal.h"

#include <quor/file.h>
#include <quor/lock.h>

#include <syslog.h>

#include <sys/stat.h>
#include <unistd.h>

// Migrations that need the old system's files as the old flash images left them.
int UPDTRunPreFlashSteps(void)
{
    const quor::migrate::SettingsWrites writes;
    if (gblRecoverFISDirectory && RecoverFISDirTable_Q90RPlus_V284() < 0)
        return RUN_ERR_FLASH_REWRITE;
    if (gblFixFTPPassivePortRange && UpdateFTPPassivePortRange() < 0)
        return RUN_ERR_MIGRATION;
    if (gblUpdateRsyncdConf) {
        UpdateRsyncdConf();
        UPDTProtectRsyncdSecrets();
    }
    if (gblUpdateRsyncdSecrets)
        CheckAndUpdateRsyncdSecrets();
    if (gblUpdateSmmspGroup)
        quor::migrate::run_locked(QUOR_LOCK_GR, "CheckAndUpdateSmmspGroup", [] {
            CheckAndUpdateSmmspGroup();
            return 0;
        });
    if (gblConvertUSBBackup)
        ConvertUSBBackupToLocalBackup();
    if (gblConvertNetBackup) {
        ConvertNetBackupSets();
        MoveNetBackupConfigBackup();
    }
    if (gblConvertCodepage) {
        ConvertCodepageKey("codepage");
        ConvertCodepageKey("codepage_mediaservice");
        // Other programs write the settings file under its lock; a rewrite without it could
        // put back a copy older than their change.
        if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, 5) == 0) {
            SLIBFileRemoveKey("/etc/quorinfo.conf", "codepage_apple");
            ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO);
        } else {
            syslog(LOG_ERR, "%s(%d): cannot lock /etc/quorinfo.conf, codepage_apple kept", __func__, __LINE__);
        }
    }
    if (writes.failed()) {
        syslog(LOG_ERR, "%s(%d): a settings file could not be written, the update stops before the flash", __func__,
               __LINE__);
        return RUN_ERR_MIGRATION;
    }
    return RUN_OK;
}
