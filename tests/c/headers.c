/* Every public header compiles as C11 and links against the shared library. */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/net.h>
#include <quor/proc.h>
#include <quor/raid.h>

#include <stdio.h>

int main(void)
{
    SLIBErrorSetCode(QUOR_ERR_NOT_FOUND);
    if (SLIBErrorGet() != 0x2000 || SLIBErrorGetFile() != NULL)
        return 1;
    if (SLIBNetIsIPAddr("10.0.0.254") != 1 || sizeof(SLIBNETIFINFO) != 112 || sizeof(SLIBNETLINKAGGR) != 156)
        return 1;
    SLIBRaidInfoFree(NULL);
    if (SLIBFileLockCloseAll() != 0 || ErrSLIBFileUnlock(QUOR_LOCK_PW | QUOR_LOCK_EX) != 0)
        return 1;
    if (SLIBProcPidFileRead(NULL) != -1 || SLIBProcExec(NULL, NULL, NULL, NULL, NULL) != -1)
        return 1;
    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    printf("quorerr=[0x%04X] %s\n", SLIBErrorGet(), SLIBErrorGetFile());
    return SLIBErrorGet() == 0x0D00 ? 0 : 1;
}
