#include "raid/raid_internal.h"

#include <cstdlib>
#include <cstring>

namespace quor {

bool RaidParseSfdiskLine(const char *szLine, unsigned long *pulStart, int *pId, int64_t *pSectors)
{
    if (!szLine)
        return false;
    char szCopy[64];
    std::strncpy(szCopy, szLine, sizeof(szCopy) - 1);
    szCopy[sizeof(szCopy) - 1] = '\0';

    // device, start, end, sectors, id; the id must be followed by one more field (the system
    // name), which tells a partition line from a summary line.
    const char *rgField[6] = {};
    char *save = nullptr;
    int n = 0;
    for (char *tok = strtok_r(szCopy, " \t", &save); tok && n < 6; tok = strtok_r(nullptr, " \t", &save))
        rgField[n++] = tok;
    if (n < 6)
        return false;
    if (pulStart)
        *pulStart = std::strtoul(rgField[1], nullptr, 10);
    if (pId)
        *pId = static_cast<int>(std::strtol(rgField[4], nullptr, 16));
    if (pSectors)
        *pSectors = std::strtoll(rgField[3], nullptr, 10);
    return true;
}

} // namespace quor
