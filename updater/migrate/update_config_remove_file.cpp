#include "updater/migrate/update_config_internal.h"

#include <unistd.h>

#include <cerrno>

int quor::migrate::remove_file(const char *szPath)
{
    if (unlink(szPath) == 0 || errno == ENOENT)
        return 0;
    // A directory in the file's place is the unit's own doing and no file to remove: the steps
    // that count removals still fail, the others only log it, and no retry would fare better.
    if (errno != EISDIR && errno != EPERM)
        quor::file::note_write_failure();
    return -1;
}
