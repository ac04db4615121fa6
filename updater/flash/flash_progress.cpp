#include "updater/flash/flash_internal.h"
#include "updater/report/report.h"

namespace updt {

void WriteProgress(const UPDTRunContext &run)
{
    // Only empty images make the total 0; such a rewrite fails, so it stays at the start.
    int percent = 60;
    if (run.llWorkTotal > 0)
        percent = (int)(60 + run.llWorkDone * 40 / run.llWorkTotal);
    UPDTSetProgress('P', percent);
}

} // namespace updt
