/*
 * Frees a RAID record together with its disk list; null does nothing.
 */
#include <quor/raid.h>

#include <cstdlib>

extern "C" void SLIBRaidInfoFree(PSLIBRAIDINFO pInfo)
{
    if (!pInfo)
        return;
    SLIBRaidDiskListFree(pInfo->pDiskList);
    std::free(pInfo);
}
