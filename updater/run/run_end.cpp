/*
 * Ends every run and returns its error number. When a start directory was opened, it releases the
 * flash driver buffer if one is marked reserved, frees the table's raw data and goes back to that
 * directory. Any error is then logged, the eth0 MTU is restored, and the final progress record is
 * written.
 */
#include "updater/run/run_error.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/analysis/analysis.h"

#include <quor/kernel.h>

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int UPDTEndRun(int startDir, UPDTPartitionTable *pTable)
{
    if (startDir >= 0) {
        // Released even when the reservation failed or was never tried: the driver may hold it.
        if (gblReserveMtdBuffer && QUORKernelFlashBuffer(0) != 0)
            syslog(LOG_ERR, "%s(%d): fail to free mtd driver buffer, error = %d", __func__, __LINE__, errno);
        // pTable must be valid here; UPDTRun passes null only together with -1.
        std::free(pTable->pRaw);
        pTable->pRaw = nullptr;
        if (fchdir(startDir) != 0)
            UPDTRunState().nRunError = RUN_ERR_RETURN_TO_START_DIR;
        close(startDir);
    }
    if (UPDTRunState().nRunError != RUN_OK) {
        char szMessage[64];
        std::snprintf(szMessage, sizeof szMessage, "Failed to accomplish the update! (errno = %d)",
                      UPDTRunState().nRunError);
        syslog(LOG_ERR, "%s", szMessage);
        UPDTLog(szMessage);
    }
    UPDTRestoreEth0MTU();
    // The error number is negated: RUN_ERR_PATCH_PLAN (19) in stage 'C' writes "C:-19:", and
    // success writes 0.
    UPDTSetProgress(UPDTRunState().cStage, -UPDTRunState().nRunError);
    return UPDTRunState().nRunError;
}
