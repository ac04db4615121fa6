/*
 * Gives the eth0 MTU hooks empty bodies; the pre-run value is null.
 */
#include "updater/analysis.h"

#include "updater/run_state.h"

extern "C" void UPDTLowerEth0MTU(void)
{
}

extern "C" void UPDTRestoreEth0MTU(void)
{
}

extern "C" const char *UPDTEth0MTUBeforeRun(void)
{
    return nullptr;
}
