#include "updater/run/execute.h"

#include <syslog.h>

#include <cstdlib>

// Only for fixed command texts: anything built from a path or a name goes through
// UPDTExecuteArgv, so that no shell ever parses it.
extern "C" int UPDTExecute(const char *command)
{
    if (!command)
        return -1;
    int status = UPDTCommandStatus(std::system(command));
    if (status != 0) {
        syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, command,
               status);
        return -1;
    }
    return 0;
}
