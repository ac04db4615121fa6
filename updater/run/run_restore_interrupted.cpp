/*
 * Settles a "b@ckup" directory left by an earlier run before this run starts. A missing directory
 * is fine, and an empty one or one marked ended is removed. A damaged one stops the run with
 * everything left untouched. Otherwise every file its mark names is checked against its recorded
 * digest first. Only then is the flash restored, when the mark says the flash stage was under way,
 * and the settings put back.
 */
#include "updater/run/run_error.h"
#include "updater/msys/msys.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/flash/flash_internal.h"
#include "updater/snapshot/settings_snapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace updt {
// Declared here because its definition sits with the snapshot code in run_settings_snapshot.cpp.
bool RestoreSettings(const FileDigest &digest, const char *szWhy);
}

namespace {

// Refuses the run with everything left as it was found, in the system log and the update log.
int Refuse(const char *szWhat, const std::string &path)
{
    // A path too long for the 640 bytes is cut by snprintf, and the cut line goes identically to
    // both logs.
    char szLine[640];
    std::snprintf(szLine, sizeof szLine, "%s [%s]; nothing was restored or removed.", szWhat, path.c_str());
    syslog(LOG_ERR, "UPDTRestoreInterruptedRun: %s", szLine);
    UPDTLog(szLine);
    return RUN_ERR_FLASH_REWRITE;
}

// An error, such as a directory that cannot be listed, counts as not empty, so the caller refuses
// instead of removing it.
bool IsEmptyDir(const std::string &dir)
{
    std::error_code ec;
    return std::filesystem::is_empty(dir, ec) && !ec;
}

// Each file the mark names, before anything is erased or written.
int CheckFiles(const updt::RunMark &mark)
{
    std::string dir = updt::BackupDir();
    // The settings snapshot is checked for every mark that records one, whatever the stage.
    if (mark.hasSettings) {
        updt::FileDigest d;
        std::string path = dir + "/settings.snap";
        if (updt::DigestFile(path, &d) != 0 || !(d == mark.settings))
            return Refuse("The backup of an interrupted update does not match its mark:", path);
    }
    // Images are checked only for a mark in the flash state, the one state in which the caller
    // restores the flash.
    if (mark.state != updt::RunMark::kFlash)
        return 0;
    for (int i = 0; i < (int)mark.files.size(); ++i) {
        char name[QUOR_FIS_NAME_SIZE + 1];
        // File i is paired with entry i of the directory bytes saved in the mark, stepping
        // QUOR_FIS_ENTRY_SIZE bytes per entry. A differing name, size or hash refuses the run.
        QUORFISEntryName(mark.dir.data() + (size_t)i * QUOR_FIS_ENTRY_SIZE, name);
        const auto &[fileName, want] = mark.files[(size_t)i];
        std::string path = updt::BackupPath(fileName.c_str());
        updt::FileDigest d;
        if (fileName != name || updt::DigestFile(path, &d) != 0 || !(d == want))
            return Refuse("The backup of an interrupted update does not match its mark:", path);
    }
    return 0;
}

} // namespace

int UPDTRestoreInterruptedRun(void)
{
    std::string dir = updt::BackupDir();
    std::error_code ec;
    // A snapshot that never got its place holds nothing a later run needs.
    std::filesystem::remove_all(dir + ".new", ec);

    struct stat st;
    // lstat is used, so a symbolic link named like the backup is refused as not a directory
    // instead of being followed.
    if (lstat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return 0;
        return Refuse("The backup of an earlier update cannot be read:", dir);
    }
    if (!S_ISDIR(st.st_mode))
        return Refuse("The backup of an earlier update is not a directory:", dir);

    updt::RunMark mark;
    // The three branches below take 0 as no mark, a negative value as an unreadable one, and
    // anything else as a mark that was read.
    int read = updt::ReadRunMark(&mark);
    if (read == 0) {
        if (IsEmptyDir(dir)) {
            std::filesystem::remove(dir, ec);
            return 0;
        }
        // Without its mark nothing says whether the flash holds the old images, the new ones or
        // a mix of both: neither restoring nor starting over is safe.
        return Refuse("A backup without its mark was found:", dir);
    }
    if (read < 0)
        return Refuse("The mark of an interrupted update cannot be read:", updt::MarkPath());
    // An ended run kept its backup only for the administrator; nothing in it is put back.
    if (mark.state == updt::RunMark::kEnded) {
        syslog(LOG_ERR, "%s(%d): removing the backup an ended update kept in [%s]", __func__, __LINE__, dir.c_str());
        std::filesystem::remove_all(dir, ec);
        return 0;
    }
    // Every file is checked before the first write, so a refusal here leaves the flash and the
    // settings as they were found.
    if (int error = CheckFiles(mark))
        return error;

    if (mark.state == updt::RunMark::kFlash) {
        syslog(LOG_ERR, "%s(%d): the flash stage of an earlier run did not finish; restoring the flash from [%s]",
               __func__, __LINE__, dir.c_str());
        // Only a return of exactly 1 selects the MSys restore; any other value, an error included,
        // takes the regular one.
        int rc =
            QUORMTDIsMSysLayout() == 1 ? updt::MSysRestoreInterruptedFlash(mark) : updt::RestoreInterruptedFlash(mark);
        if (rc != 0) {
            syslog(LOG_ERR, "%s(%d): fail to restore the flash of an interrupted update", __func__, __LINE__);
            UPDTLog("The flash of an interrupted update could not be restored from its backup.");
            return RUN_ERR_FLASH_REWRITE;
        }
        syslog(LOG_ERR, "%s(%d): flash restored from [%s]", __func__, __LINE__, dir.c_str());
        UPDTLog("The flash of an interrupted update was restored from its backup.");
    }
    // The settings come back after the flash. A failure returns with the mark and the directory
    // kept for the next run.
    if (mark.hasSettings && !updt::RestoreSettings(mark.settings, "interrupted update"))
        return RUN_ERR_FLASH_REWRITE;

    // The mark goes before the directory. A run stopped between the two leaves a directory without
    // its mark, which the next run refuses instead of restoring it again.
    if (updt::ClearRunMark() != 0)
        return RUN_ERR_FLASH_REWRITE;
    std::filesystem::remove_all(dir, ec);
    updt::SyncDir(UPDTRunState().szUpdateDir);
    return 0;
}
