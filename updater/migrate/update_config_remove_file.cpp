#include "updater/migrate/update_config_internal.h"

#include <unistd.h>

#include <cerrno>

int quor::migrate::remove_file(const char *szPath)
{
    if (unlink(szPath) == 0 || errno == ENOENT)
        return 0;
    return -1;
}
