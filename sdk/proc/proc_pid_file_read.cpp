/*
 * Reads a process id from a pid file: -1 for no path or a file that cannot be opened, 0 when no
 * number is read.
 */
#include <quor/proc.h>

#include <cstdio>
#include <memory>

#include "internal/owned.h"

extern "C" int SLIBProcPidFileRead(const char *szPath)
{
    if (!szPath)
        return -1;
    quor::Owned<FILE, fclose> file(std::fopen(szPath, "r"));
    if (!file)
        return -1;
    unsigned pid = 0;
    if (std::fscanf(file.get(), "%u\n", &pid) != 1)
        return 0;
    return static_cast<int>(pid);
}
