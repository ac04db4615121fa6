// The walk over a FIS directory held in memory. Names are matched without regard to case, as
// the boot loader does; the directory itself is never reordered or copied here.
#include "mtd/mtd.h"

#include <cstring>
#include <strings.h>

extern "C" void QUORFISEntryName(const unsigned char *pRaw, char szName[QUOR_FIS_NAME_SIZE + 1])
{
    std::memcpy(szName, pRaw + QUOR_FIS_OFF_NAME, QUOR_FIS_NAME_SIZE);
    szName[QUOR_FIS_NAME_SIZE] = '\0';
}

extern "C" int QUORFISIsEnd(const unsigned char *pRaw)
{
    return pRaw[QUOR_FIS_OFF_NAME] == QUOR_FIS_END_MARK;
}

extern "C" const unsigned char *QUORFISDirEntry(QUORFISDirectory dir, int i)
{
    return dir.pRaw + static_cast<size_t>(i) * QUOR_FIS_ENTRY_SIZE;
}

extern "C" int QUORFISDirFind(QUORFISDirectory dir, const char *szName)
{
    if (!dir.pRaw || !szName)
        return -1;
    char name[QUOR_FIS_NAME_SIZE + 1];
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntryName(QUORFISDirEntry(dir, i), name);
        if (strcasecmp(name, szName) == 0)
            return i;
    }
    return -1;
}

extern "C" QUORFISDirectory QUORFISDirFromImage(const unsigned char *pImage, size_t cb)
{
    QUORFISDirectory dir = {pImage, 0};
    if (!pImage)
        return dir;
    for (size_t at = 0; at + QUOR_FIS_ENTRY_SIZE <= cb; at += QUOR_FIS_ENTRY_SIZE) {
        if (QUORFISIsEnd(pImage + at))
            break;
        ++dir.nEntries;
    }
    return dir;
}
