/*
 * Picks the hardware class once at the start of a run. The junior test sets the flag, the
 * directory device ("/dev/mtd5" or "/dev/mtd7") and the plan tables together, so these three
 * always agree.
 */
#include "updater/updater.h"

#include "updater/plan/patch_plan.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"

#include <syslog.h>

#include <cstdio>

void UPDTChooseHardwareClass(void)
{
    gblJuniorModel = IsJuniorModel() == 1;
    std::snprintf(gszDevMtdPartition, sizeof gszDevMtdPartition, "%s", gblJuniorModel ? "/dev/mtd5" : "/dev/mtd7");
    UPDTPlanSelectTables(&UPDTRunPlan(), gblJuniorModel);
    if (gblJuniorModel)
        syslog(LOG_ERR, "This is junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
    else
        syslog(LOG_ERR, "This is not junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
}
