/*
 * Issues the flash buffer call with reserve passed as 0 or 1; any failure gives -1.
 */
#include <quor/kernel.h>

#include "kernel/kernel_call.h"

extern "C" int QUORKernelFlashBuffer(int reserve)
{
    return quor::kernel::call(QUOR_SYS_FLASH_BUFFER, reserve ? 1 : 0) == 0 ? 0 : -1;
}
