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
void completeRun(UPDTRunContext &run)
{
    UPDTSetProgress(run.cStage, 100);
    UPDTStageArchive();
    UPDTMarkNormalShutdown();
    run.cStage = 'R';
    UPDTSetProgress(run.cStage, 0);
    syslog(LOG_ERR, "Congratulation!! The update has been completed!!");
    UPDTLog("Congratulation!! The update has been completed!!");
}

// The flash stage and what follows it on a unit with a FIS directory.
int rewriteFlash(UPDTRunContext &run, UPDTPartitionTable *pTable)
{
    if (int error = UPDTPrepareFlash(run, pTable))
        return error;

    int error = RUN_ERR_FLASH_REWRITE;
    if (updt::DoPatch(run, &run.plan, pTable->Dir()) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", __func__, __LINE__);
    } else {
        syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", __func__, __LINE__);
        UPDTSetProgress(run.cStage, 100);
        run.cStage = 'C';
        UPDTSetProgress(run.cStage, 0);
        error = UPDTConfigure();
        if (error == RUN_ERR_MIGRATION) {
            // The new flash stays: no rollback, and the backup is kept.
            UPDTFinishSettings(UPDT_END_NEW_KEEP_BACKUP);
            return error;
        }
        // The unit's own MTU goes back into its settings while a failure to write it can still
        // take the run back: after the settings are settled nothing may change them.
        if (error == RUN_OK && UPDTRestoreEth0MTU() != 0 && !run.blGroupUpdate)
            error = RUN_ERR_UPDATE_CONFIG;
        if (error == RUN_OK) {
            // Before anything is staged for the next boot: from here on no later run takes
            // this run's flash or settings back.
            UPDTFinishSettings(UPDT_END_NEW);
            completeRun(run);
        }
    }
    // Without its backup a flash whose rollback failed could never be put right by hand.
    bool keepBackup = error != 0 && !UPDTRollBackFailedRun(run, pTable);
    if (error != 0 && UPDTFinishSettings(keepBackup ? UPDT_END_MIXED : UPDT_END_OLD) == 1)
        keepBackup = true;
    UPDTRemoveBackup(keepBackup);
    return error;
}

// Everything between entering the update directory and the end of the run.
int runStages(UPDTRunContext &run, const char *szSelf, UPDTPartitionTable *pTable)
{
    if (int error = UPDTEnterUpdateDir(szSelf))
        return error;
    UPDTSetProgress(run.cStage, 10);

    // What an interrupted run left is put right before this run's package is judged at all.
    if (int error = UPDTRestoreInterruptedRun())
        return error;
    // A group update migrates nothing.
    if (!run.blGroupUpdate) {
        if (int error = UPDTTakeSettingsSnapshot())
            return error;
    }

    // A group update is not analysed: no migration flag is set and the buffer stays reserved.
    if (!run.blGroupUpdate) {
        if (int error = ErrUPDTIAnalyze_WholeSystem()) {
            syslog(LOG_ERR, "%s(%d): fail to analyze, error = %d", __func__, __LINE__, error);
            return error;
        }
        UPDTSetProgress(run.cStage, 100);
    }

    if (int error = UPDTCheckPreconditions())
        return error;
    if (QUORMTDIsMSysLayout() == 1)
        return UPDTMSysUpdate(&run.cStage);
    if (int error = UPDTRunPreFlashSteps())
        return error;
    return rewriteFlash(run, pTable);
}

} // namespace

extern "C" int UPDTRun(int argc, char **argv)
{
    UPDTRunContext &run = UPDTRunState();
    syslog(LOG_ERR, "%s(%d): Start of the updater...", __func__, __LINE__);
    run.cStage = 'A';
    UPDTSetProgress(run.cStage, 0);
    UPDTLogTrim();
    UPDTLog("Start of the update...");

    int parsed = UPDTParseOptions(argc, argv);
    if (parsed <= 0)
        return parsed;

    UPDTChooseHardwareClass();
    if (access("/initrd", F_OK) != 0)
        run.blRamdiskRoot = 1;

    int startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (startDir < 0) {
        syslog(LOG_ERR, "%s(%d): fail to open current directory. errno=%d", __func__, __LINE__, errno);
        run.nRunError = RUN_ERR_OPEN_START_DIR;
        return UPDTEndRun(-1, nullptr);
    }

    UPDTPartitionTable table;
    run.nRunError = runStages(run, argc > 0 ? argv[0] : nullptr, &table);
    // Every way out of the stages that did not settle the snapshot left the old flash.
    if (UPDTFinishSettings(UPDT_END_OLD) == 0) {
        std::error_code ec;
        std::filesystem::remove_all(std::string(run.szUpdateDir) + "/" UPDT_BACKUP_DIR, ec);
    }
    return UPDTEndRun(startDir, &table);
}
