/*
 * Returns 1 for root, admin or rsync in any letter case; otherwise, or for null, 0.
 */
#include <quor/backup.h>

#include <initializer_list>
#include <strings.h>

extern "C" int NetBackupIsBackupAccount(const char *szName)
{
    if (!szName)
        return 0;
    for (const char *account : {"root", "admin", "rsync"})
        if (strcasecmp(szName, account) == 0)
            return 1;
    return 0;
}
