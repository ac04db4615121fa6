#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

int ErrUPDTCheckFISDirectory(QUORFISDirectory dir)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): no partition in the FIS directory", __func__, __LINE__);
        return -1;
    }
    char a[QUOR_FIS_NAME_SIZE + 1], b[QUOR_FIS_NAME_SIZE + 1];
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntryName(QUORFISDirEntry(dir, i), a);
        // A row without its image in the package keeps the entry's data length: one longer than
        // the partition would read as a negative balance and have the layout grow, move and
        // rewrite a partition (the boot loader among them) the package never carried.
        QUORFISEntry entry;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &entry);
        if (entry.ulDataLength > entry.ulSize) {
            syslog(LOG_ERR, "%s(%d): partition [%s] holds 0x%08X bytes of data in 0x%08X bytes", __func__, __LINE__, a,
                   entry.ulDataLength, entry.ulSize);
            return -1;
        }
        for (int j = i + 1; j < dir.nEntries; ++j) {
            QUORFISEntryName(QUORFISDirEntry(dir, j), b);
            if (strcasecmp(a, b) == 0) {
                syslog(LOG_ERR, "%s(%d): partition [%s] is listed twice in the FIS directory", __func__, __LINE__, a);
                return -1;
            }
        }
    }
    return 0;
}
