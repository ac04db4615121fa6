// The steps that need the old system's files as the old flash images left them.
#include "updater/migrate/migration_steps.h"

#include "updater/migrate/migrate.h"
#include "updater/migrate/update_config_internal.h"

#include <quor/file.h>
#include <quor/lock.h>

#include <syslog.h>

namespace updt::migrate {

int FixFtpPassivePorts(const MigrationStep &, const StepContext &)
{
    return UpdateFTPPassivePortRange() < 0 ? -1 : 0;
}

int RsyncdWithoutChroot(const MigrationStep &, const StepContext &)
{
    UpdateRsyncdConf();
    UPDTProtectRsyncdSecrets();
    return 0;
}

int CheckRsyncdSecrets(const MigrationStep &, const StepContext &)
{
    CheckAndUpdateRsyncdSecrets();
    return 0;
}

int AddSmmspGroup(const MigrationStep &, const StepContext &)
{
    quor::migrate::run_locked(QUOR_LOCK_GR, "CheckAndUpdateSmmspGroup", [] {
        CheckAndUpdateSmmspGroup();
        return 0;
    });
    return 0;
}

int ConvertUsbBackup(const MigrationStep &, const StepContext &)
{
    ConvertUSBBackupToLocalBackup();
    return 0;
}

int ConvertNetBackup(const MigrationStep &, const StepContext &)
{
    ConvertNetBackupSets();
    MoveNetBackupConfigBackup();
    return 0;
}

int ConvertCodepageKeys(const MigrationStep &step, const StepContext &)
{
    ConvertCodepageKey("codepage");
    ConvertCodepageKey("codepage_mediaservice");
    // Other programs write the settings file under its lock; a rewrite without it could put back
    // a copy older than their change.
    if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, 5) == 0) {
        SLIBFileRemoveKey("/etc/quorinfo.conf", "codepage_apple");
        ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO);
    } else {
        // The log names the stage the step runs in, as it always has.
        syslog(LOG_ERR, step.rgszLog[0], "UPDTRunPreFlashSteps", __LINE__);
    }
    return 0;
}

} // namespace updt::migrate
