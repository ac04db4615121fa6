#include "updater/run/run_error.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The package is unpacked beside the program; a program found through the search path is
// taken to live in the volume's update directory.
int UPDTEnterUpdateDir(const char *szSelf)
{
    const char *self = szSelf ? szSelf : "";
    // A cut path could name an existing parent directory and run the update there.
    if (std::strlen(self) >= sizeof UPDTRunState().szUpdateDir) {
        syslog(LOG_ERR, "%s(%d): program path too long [%.64s...]", __func__, __LINE__, self);
        return RUN_ERR_ENTER_UPDATE_DIR;
    }
    std::snprintf(UPDTRunState().szUpdateDir, sizeof UPDTRunState().szUpdateDir, "%s", self);
    if (char *slash = std::strrchr(UPDTRunState().szUpdateDir, '/'))
        *slash = '\0';
    else
        std::snprintf(UPDTRunState().szUpdateDir, sizeof UPDTRunState().szUpdateDir, "%s/upd@te", UPDTRunState().szUpdateVolume);

    if (chdir(UPDTRunState().szUpdateDir) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to chdir, errno = %d", __func__, __LINE__, errno);
        return RUN_ERR_ENTER_UPDATE_DIR;
    }
    char szCwd[UPDT_DIR_MAX];
    if (getcwd(szCwd, sizeof szCwd))
        std::snprintf(UPDTRunState().szUpdateDir, sizeof UPDTRunState().szUpdateDir, "%s", szCwd);
    return 0;
}
