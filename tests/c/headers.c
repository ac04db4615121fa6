/* Every public header compiles as C11 and links against the shared library.
   One CHECK per line: areas add their own lines without touching the others'. */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>
#include <quor/proc.h>
#include <quor/kernel.h>
#include <quor/net.h>
#include <quor/raid.h>

#include <stdint.h>
#include <stdio.h>

#define CHECK(e) do { if (!(e)) { fprintf(stderr, "failed: %s\n", #e); return 1; } } while (0)

int main(void)
{
    uint32_t words[6] = {0};
    char hw[100];

    SLIBErrorSetCode(QUOR_ERR_NOT_FOUND);
    CHECK(SLIBErrorGet() == 0x2000 && SLIBErrorGetFile() == NULL);
    CHECK(SLIBErrorLogSet(NULL, "x") == -1);
    CHECK(SLIBFileLockCloseAll() == 0 && ErrSLIBFileUnlock(QUOR_LOCK_PW | QUOR_LOCK_EX) == 0);
    CHECK(SLIBProcPidFileRead(NULL) == -1 && SLIBProcExec(NULL, NULL, NULL, NULL, NULL) == -1);
    CHECK(SLIBFileGetKeyValue("/nonexistent/quorinfo.conf", "key", NULL, 0, OP_FIND_LAST) == -1);
    CHECK(SLIBNetIsIPAddr("10.0.0.254") == 1);
    SLIBRaidInfoFree(NULL);
    /* Outside a unit the kernel calls fail; that they link and return is what counts here. */
    CHECK(QUORKernelFlashBuffer(0) <= 0 && QUORKernelFlashLayoutProbe(words) <= 0);
    CHECK(QUORKernelHwVersion(hw, sizeof hw) >= -1);
    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    CHECK(SLIBErrorGet() == 0x0D00);
    return 0;
}
