#include "updater/run/run_error.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/flash/flash_internal.h"
#include "updater/snapshot/settings_snapshot.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#define UPDT_SETTINGS_SNAPSHOT "settings.snap"

namespace {

bool gbSnapshotTaken;

} // namespace

// The snapshot and its mark are made in a directory of their own and renamed into place: a run
// stopped half way leaves either no "b@ckup" or one whose mark is whole.
int UPDTTakeSettingsSnapshot(void)
{
    std::string dir = updt::BackupDir();
    std::string fresh = dir + ".new";
    std::error_code ec;
    std::filesystem::remove_all(fresh, ec);
    if (ec || mkdir(fresh.c_str(), 0700) != 0) {
        syslog(LOG_ERR, "%s(%d): cannot make [%s]: (%d) %s.", __func__, __LINE__, fresh.c_str(), errno,
               strerror(errno));
        return RUN_ERR_BACKUP;
    }
    updt::RunMark mark;
    mark.hasSettings = true;
    if (updt::TakeSettingsSnapshot(fresh + "/" UPDT_SETTINGS_SNAPSHOT, &mark.settings) != 0 ||
        updt::WriteRunMark(mark, fresh) != 0 || rename(fresh.c_str(), dir.c_str()) != 0 ||
        updt::SyncDir(UPDTRunState().szUpdateDir) != 0) {
        syslog(LOG_ERR, "%s(%d): cannot record the settings in [%s]: (%d) %s.", __func__, __LINE__, dir.c_str(), errno,
               strerror(errno));
        std::filesystem::remove_all(fresh, ec);
        return RUN_ERR_BACKUP;
    }
    gbSnapshotTaken = true;
    return 0;
}

namespace updt {

// Puts the recorded settings back; false when some file could not be, which is logged with it.
bool RestoreSettings(const FileDigest &digest, const char *szWhy)
{
    std::string path = BackupDir() + "/" UPDT_SETTINGS_SNAPSHOT;
    std::string failed;
    if (RestoreSettingsSnapshot(path, digest, &failed) != 0) {
        char szLine[512];
        std::snprintf(szLine, sizeof szLine, "The settings could not be restored: [%s].", failed.c_str());
        syslog(LOG_ERR, "%s(%d): %s", __func__, __LINE__, szLine);
        UPDTLog(szLine);
        return false;
    }
    syslog(LOG_ERR, "%s(%d): settings restored from [%s] (%s)", __func__, __LINE__, path.c_str(), szWhy);
    char szLine[160];
    std::snprintf(szLine, sizeof szLine, "The settings were restored as they were before the %s.", szWhy);
    UPDTLog(szLine);
    return true;
}

} // namespace updt

int UPDTFinishSettings(UPDTRunEnding ending)
{
    if (!gbSnapshotTaken)
        return -1;
    gbSnapshotTaken = false;
    updt::RunMark mark;
    if (updt::ReadRunMark(&mark) != 1 || !mark.hasSettings) {
        syslog(LOG_ERR, "%s(%d): the mark in [%s] cannot be read", __func__, __LINE__, updt::BackupDir().c_str());
        return 1;
    }
    switch (ending) {
    case UPDT_END_NEW:
        // From here on a later run must not take this run's flash or settings back.
        updt::ClearRunMark();
        return 0;
    case UPDT_END_NEW_KEEP_BACKUP:
        mark.state = updt::RunMark::kEnded;
        updt::WriteRunMark(mark);
        return 1;
    case UPDT_END_OLD:
        // A snapshot that cannot be put back stays with its mark for the next run.
        return updt::RestoreSettings(mark.settings, "update") ? 0 : 1;
    case UPDT_END_MIXED:
        updt::RestoreSettings(mark.settings, "update");
        return 1;
    }
    return 1;
}
