#include "updater/run/run_error.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/migrate/migrate.h"
#include "updater/migrate/migration_table.h"

#include <quor/proc.h>

#include <syslog.h>

// The configuration stage after the flash. A group update only replaces the images: its units
// keep their configuration, so nothing here runs for it.
int UPDTConfigure(void)
{
    using namespace updt::migrate;
    if (gblGroupUpdate)
        return 0;
    RunMigrationPhase(Phase::kAfterFlash);
    if (AnySelected(Phase::kDatabase, nullptr)) {
        if (SLIBProcExec("/usr/quor/etc/rc.d/S20pgsql.sh", "start", nullptr, nullptr, nullptr) < 0)
            syslog(LOG_ERR, "%s: %d: failed to start postgre database.", __func__, __LINE__);
        if (UpgradeDatabases() < 0)
            return RUN_ERR_MIGRATION;
    }
    if (UPDTUpdateConfig() == -1)
        return RUN_ERR_UPDATE_CONFIG;
    return 0;
}
