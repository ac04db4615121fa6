#include "updater/flash/flash_internal.h"
#include "updater/report/report.h"

extern "C" {
int64_t gllWorkTotal;
int64_t gllWorkDone;
}

namespace updt {

bool gbFlashTouched;

void WriteProgress()
{
    // Only empty images make the total 0; such a rewrite fails, so it stays at the start.
    int percent = 60;
    if (gllWorkTotal > 0)
        percent = (int)(60 + gllWorkDone * 40 / gllWorkTotal);
    UPDTSetProgress('P', percent);
}

} // namespace updt
