/*
 * Hands the array of set records to the free routine of its kind; an unknown type is only logged
 * and the array is left as it is.
 */
#include <quor/backup.h>
#include <quor/error.h>

#include <syslog.h>

extern "C" void QUORBackupConfFreeAll(void **rgSets, int count, int type)
{
    if (!rgSets || count < 1)
        return;
    if (type == BACKUP_TYPE_NETBKP)
        QUORNetBkpConfArrayFree(rgSets, count);
    else if (type == BACKUP_TYPE_LOCALBKP)
        QUORLocalBkpConfArrayFree(rgSets, count);
    else
        syslog(LOG_ERR, "%s:%d Failed to free backup conf struct due to bad backup type [%d]!", QUOR_FILE, __LINE__,
               type);
}
