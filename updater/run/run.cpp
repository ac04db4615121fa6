#include "updater/updater.h"

#include "updater/report/report.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/analysis/analysis.h"
#include "updater/msys/msys.h"
#include "updater/flash/flash_internal.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

// Steps after a successful configuration stage.
void completeRun()
{
    UPDTSetProgress(gcStage, 100);
    UPDTStageArchive();
    UPDTMarkNormalShutdown();
    gcStage = 'R';
    UPDTSetProgress(gcStage, 0);
    syslog(LOG_ERR, "Congratulation!! The update has been completed!!");
    UPDTLog("Congratulation!! The update has been completed!!");
}

// The flash stage and what follows it on a unit with a FIS directory.
int rewriteFlash(UPDTPartitionTable *pTable)
{
    if (int error = UPDTPrepareFlash(pTable))
        return error;

    int error = RUN_ERR_FLASH_REWRITE;
    if (updt::DoPatch(&UPDTRunPlan(), pTable->Dir()) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", __func__, __LINE__);
    } else {
        syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", __func__, __LINE__);
        UPDTSetProgress(gcStage, 100);
        gcStage = 'C';
        UPDTSetProgress(gcStage, 0);
        error = UPDTConfigure();
        if (error == RUN_ERR_MIGRATION) {
            // The new flash stays: no rollback, and the backup is kept.
            UPDTFinishSettings(UPDT_END_NEW_KEEP_BACKUP);
            return error;
        }
        // The unit's own MTU goes back into its settings while a failure to write it can still
        // take the run back: after the settings are settled nothing may change them.
        if (error == RUN_OK && UPDTRestoreEth0MTU() != 0 && !gblGroupUpdate)
            error = RUN_ERR_UPDATE_CONFIG;
        if (error == RUN_OK) {
            // Before anything is staged for the next boot: from here on no later run takes
            // this run's flash or settings back.
            UPDTFinishSettings(UPDT_END_NEW);
            completeRun();
        }
    }
    // Without its backup a flash whose rollback failed could never be put right by hand.
    bool keepBackup = error != 0 && !UPDTRollBackFailedRun(pTable);
    if (error != 0 && UPDTFinishSettings(keepBackup ? UPDT_END_MIXED : UPDT_END_OLD) == 1)
        keepBackup = true;
    UPDTRemoveBackup(keepBackup);
    return error;
}

// Everything between entering the update directory and the end of the run.
int runStages(const char *szSelf, UPDTPartitionTable *pTable)
{
    if (int error = UPDTEnterUpdateDir(szSelf))
        return error;
    UPDTSetProgress(gcStage, 10);

    // What an interrupted run left is put right before this run's package is judged at all.
    if (int error = UPDTRestoreInterruptedRun())
        return error;
    // A group update migrates nothing.
    if (!gblGroupUpdate) {
        if (int error = UPDTTakeSettingsSnapshot())
            return error;
    }

    // A group update is not analysed: no migration flag is set and the buffer stays reserved.
    if (!gblGroupUpdate) {
        if (int error = ErrUPDTIAnalyze_WholeSystem()) {
            syslog(LOG_ERR, "%s(%d): fail to analyze, error = %d", __func__, __LINE__, error);
            return error;
        }
        UPDTSetProgress(gcStage, 100);
    }

    if (int error = UPDTCheckPreconditions())
        return error;
    if (QUORMTDIsMSysLayout() == 1)
        return UPDTMSysUpdate(&gcStage);
    if (int error = UPDTRunPreFlashSteps())
        return error;
    return rewriteFlash(pTable);
}

} // namespace

extern "C" int UPDTRun(int argc, char **argv)
{
    syslog(LOG_ERR, "%s(%d): Start of the updater...", __func__, __LINE__);
    gcStage = 'A';
    UPDTSetProgress(gcStage, 0);
    UPDTLogTrim();
    UPDTLog("Start of the update...");

    int parsed = UPDTParseOptions(argc, argv);
    if (parsed <= 0)
        return parsed;

    UPDTChooseHardwareClass();
    if (access("/initrd", F_OK) != 0)
        gblRamdiskRoot = 1;

    int startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (startDir < 0) {
        syslog(LOG_ERR, "%s(%d): fail to open current directory. errno=%d", __func__, __LINE__, errno);
        gnRunError = RUN_ERR_OPEN_START_DIR;
        return UPDTEndRun(-1, nullptr);
    }

    UPDTPartitionTable table;
    gnRunError = runStages(argc > 0 ? argv[0] : nullptr, &table);
    // Every way out of the stages that did not settle the snapshot left the old flash.
    if (UPDTFinishSettings(UPDT_END_OLD) == 0) {
        std::error_code ec;
        std::filesystem::remove_all(std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR, ec);
    }
    return UPDTEndRun(startDir, &table);
}
