/* Every public header compiles as C11 and links against the shared library. */
#include <quor/error.h>
#include <quor/kernel.h>

#include <stdio.h>

int main(void)
{
    SLIBErrorSetCode(QUOR_ERR_NOT_FOUND);
    if (SLIBErrorGet() != 0x2000 || SLIBErrorGetFile() != NULL)
        return 1;
    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    printf("quorerr=[0x%04X] %s\n", SLIBErrorGet(), SLIBErrorGetFile());
    if (SLIBErrorGet() != 0x0D00)
        return 1;
    {
        uint32_t words[6] = {0};
        char hw[100];
        /* Outside a unit each call fails; only that they link and return matters here. */
        if (QUORKernelFlashBuffer(0) > 0 || QUORKernelFlashLayoutProbe(words) > 0 ||
            QUORKernelHwVersion(hw, sizeof hw) < -1)
            return 1;
    }
    return 0;
}
