#include "updater/migrate/db_upgrade.h"

#include "updater/run/execute.h"

#include <cstdio>

// su itself is run without a shell of root's around it; the owner's shell runs the fixed
// command text, as on every unit.
extern "C" int UPDTDbRunAsOwner(const char *szCommand)
{
    if (!szCommand)
        return -1;
    char szDisplay[512] = {};
    std::snprintf(szDisplay, sizeof szDisplay, "su -l admin -c \"%s\"", szCommand);
    const char *const argv[] = {"/bin/su", "-l", "admin", "-c", szCommand, nullptr};
    return UPDTExecuteArgv(szDisplay, argv);
}
