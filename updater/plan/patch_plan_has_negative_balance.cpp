/*
 * Returns 1 if any of the first nRows rows has a negative nBalance, otherwise 0, also for null
 * rows.
 */
#include "updater/plan/patch_plan.h"

int HasNegativeBalance(const UPDT_PATCH_INFO *pRows, int nRows)
{
    if (!pRows)
        return 0;
    for (int i = 0; i < nRows; ++i)
        if (pRows[i].nBalance < 0)
            return 1;
    return 0;
}
