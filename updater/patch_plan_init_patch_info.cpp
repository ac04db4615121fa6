#include "updater/patch_plan.h"

// Replaced by the plan builder; until then the run goes on without a plan.
int UPDTInitPatchInfo(const void *, int)
{
    return 0;
}
