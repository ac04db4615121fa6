#include "updater/report/report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A directory planted at a report path cannot be taken away (it may hold files of its owner);
// the pages then see no report, and the update log says why. Once per path: progress is
// written at every step.
extern "C" void UPDTLogUnwritable(const char *path, int err)
{
    static std::vector<std::string> noted;
    if (!path)
        return;
    for (const std::string &p : noted)
        if (p == path)
            return;
    noted.emplace_back(path);
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
        err = EISDIR;
    char line[512];
    std::snprintf(line, sizeof line, "Cannot write [%s]: (%d) %s", path, err, std::strerror(err));
    UPDTLog(line);
}
