#include <quor/proc.h>

#include <cstdio>
#include <memory>

extern "C" int SLIBProcPidFileRead(const char *szPath)
{
    if (!szPath)
        return -1;
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(szPath, "r"), std::fclose);
    if (!file)
        return -1;
    unsigned pid = 0;
    if (std::fscanf(file.get(), "%u\n", &pid) != 1)
        return 0;
    return static_cast<int>(pid);
}
