/*
 * Appends a line to the update log: a local time stamp, a tab, then the text. When local time
 * cannot be had, the stamp is empty and the line starts with the tab.
 */
#include "updater/report/report.h"

#include <quor/error.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" void UPDTLog(const char *text)
{
    if (!text)
        return;
    char stamp[64] = {};
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);

    // The size covers the stamp, the tab, the text and the terminator.
    size_t size = std::strlen(stamp) + 1 + std::strlen(text) + 1;
    char *line = static_cast<char *>(std::malloc(size));
    if (!line)
        return;
    std::snprintf(line, size, "%s\t%s", stamp, text);
    SLIBErrorLogSet(UPDT_LOG_FILE, line);
    std::free(line);
}
