/*
 * Passes the address of a six-word buffer to the layout probe call; a null buffer fails with
 * EFAULT without any call.
 */
#include <quor/kernel.h>

#include <cerrno>
#include <cstdint>

#include "kernel/kernel_call.h"

extern "C" int QUORKernelFlashLayoutProbe(uint32_t buf[6])
{
    if (!buf) {
        errno = EFAULT;
        return -1;
    }
    return quor::kernel::call(QUOR_SYS_FLASH_LAYOUT_PROBE, reinterpret_cast<long>(buf)) == 0 ? 0 : -1;
}
