/*
 * Truncates or creates a file through fopen "w", then flushes and syncs it before closing.
 */
#include <quor/file.h>

#include <cstdio>
#include <unistd.h>

extern "C" int SLIBFileEmpty(const char *path)
{
    if (!path)
        return 0;
    FILE *f = std::fopen(path, "w");
    if (!f)
        return 0;
    std::fflush(f);
    ::fsync(::fileno(f));
    return std::fclose(f);
}
