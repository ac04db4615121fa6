#include "updater/plan/patch_plan.h"

#include <syslog.h>

// Both flash routes log the directory they start from, so that a failed run's log shows
// where every partition was.
void UPDTLogFISDirectory(QUORFISDirectory dir)
{
    syslog(LOG_ERR, "number of partitions = [%d]", dir.nEntries);
    char name[QUOR_FIS_NAME_SIZE + 1];
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntry entry;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &entry);
        QUORFISEntryName(QUORFISDirEntry(dir, i), name);
        syslog(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", name, static_cast<unsigned long>(entry.ulFlashBase),
               static_cast<unsigned long>(entry.ulSize), static_cast<unsigned long>(entry.ulDataLength));
    }
}
