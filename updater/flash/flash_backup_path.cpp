#include "updater/flash/flash_internal.h"
#include "updater/run/run_state.h"

#include <cstring>

namespace updt {

std::string BackupPath(const char *szEntryName)
{
    return std::string(UPDTRunState().szUpdateDir) + "/" UPDT_BACKUP_DIR "/mtd_" + szEntryName;
}

// Names come from the flash; one holding "/" would put its image outside the backup directory.
bool IsSafePartitionName(const char *szName)
{
    return szName && szName[0] && !std::strchr(szName, '/');
}

} // namespace updt
