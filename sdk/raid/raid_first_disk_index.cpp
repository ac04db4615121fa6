/*
 * Gives the index of the first of the two letters that follow "/dev/sd" in the list head's path,
 * so "/dev/sdba" gives 1; any other shape, or an empty list, gives -1.
 */
#include "raid/raid_internal.h"

#include <cstring>

namespace quor {

int RaidFirstDiskIndex(const SLIBRAIDDISK *pList)
{
    static const char szPrefix[] = "/dev/sd";
    if (!pList || std::strncmp(pList->szPath, szPrefix, sizeof(szPrefix) - 1) != 0)
        return -1;
    const char *p = pList->szPath + sizeof(szPrefix) - 1;
    auto isLetter = [](char c) { return c >= 'a' && c <= 'z'; };
    if (std::strlen(p) != 2 || !isLetter(p[0]) || !isLetter(p[1]))
        return -1;
    return p[0] - 'a';
}

} // namespace quor
