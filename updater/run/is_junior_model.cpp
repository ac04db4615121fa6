#include "updater/updater.h"

#include <quor/file.h>
#include <quor/kernel.h>

#include <cstring>

// A junior unit has 6 program partitions and its "FIS Directory" at "/dev/mtd5". Its model
// identifier or, failing that, its hardware version says so.
extern "C" int IsJuniorModel(void)
{
    char szUnique[100] = {};
    if (SLIBFileGetKeyValue("/etc.defaults/quorinfo.conf", "unique", szUnique, sizeof szUnique, 0) < 1)
        return 0;
    size_t len = std::strlen(szUnique);
    if (len <= 5)
        return 0;
    if (std::strncmp(szUnique, "sdkdebug", 8) == 0)
        return 1;
    if (len >= 7 && std::strcmp(szUnique + len - 7, "_junior") == 0)
        return 1;

    char szVersion[100] = {};
    int n = QUORKernelHwVersion(szVersion, sizeof szVersion);
    if (n < 0)
        return 0;
    len = std::strlen(szVersion);
    if (len > 0)
        szVersion[--len] = '\0'; // the line end
    return len >= 2 && std::strcmp(szVersion + len - 2, "-j") == 0;
}
