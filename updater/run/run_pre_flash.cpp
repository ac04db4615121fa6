/*
 * Repairs the FIS directory when asked, then runs the pre-flash migration phase. A settings write
 * that failed during either step stops the update before the flash.
 */
#include "updater/run/run_error.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/flash/flash_patch.h"
#include "updater/migrate/migration_table.h"
#include "updater/migrate/update_config_internal.h"

#include <syslog.h>

// Migrations that need the old system's files as the old flash images left them.
int UPDTRunPreFlashSteps(void)
{
    // Lives across both steps below; its failed() is asked only once both have returned without
    // error.
    const quor::migrate::SettingsWrites writes;
    if (gblRecoverFISDirectory && RecoverFISDirTable_Q90RPlus_V284() < 0)
        return RUN_ERR_FLASH_REWRITE;
    // A nonzero error from the phase is returned unchanged, before the write check.
    if (int error = updt::migrate::RunMigrationPhase(updt::migrate::Phase::kPreFlash))
        return error;
    if (writes.failed()) {
        syslog(LOG_ERR, "%s(%d): a settings file could not be written, the update stops before the flash", __func__,
               __LINE__);
        return RUN_ERR_MIGRATION;
    }
    return RUN_OK;
}
