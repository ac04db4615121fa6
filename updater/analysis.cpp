/*
 * Defines the whole-system analysis so that it returns 0 unconditionally.
 */
#include "updater/analysis.h"

#include "updater/run_state.h"

extern "C" int ErrUPDTIAnalyze_WholeSystem(void)
{
    return 0;
}
