/*
 * Reports the MSys layout when the kernel probe succeeds with bit 0 set.
 */
#include "updater/msys/msys.h"

#include <quor/kernel.h>

int QUORMTDIsMSysLayout(void)
{
    uint32_t probe[6] = {};
    return QUORKernelFlashLayoutProbe(probe) == 0 && (probe[0] & 1) ? 1 : 0;
}
