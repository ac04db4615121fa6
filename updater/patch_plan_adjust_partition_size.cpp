/*
 * Leaves the rows unchanged and reports success for any input.
 */
#include "updater/patch_plan.h"

int ErrUPDTAdjustPartitionSize(UPDT_PATCH_INFO *, int)
{
    return 0;
}
