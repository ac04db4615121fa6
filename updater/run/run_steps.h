// The groups of steps the run is made of, in the order it calls them.
#pragma once

#include "mtd/mtd.h"
#include "updater/run/run_state.h"

// Flash directory read in the flash stage; the rollback needs it as it was before the update.
// The run owns the bytes (malloc) until its end.
struct UPDTPartitionTable {
    unsigned char *pRaw = nullptr;
    int nEntries = 0;

    QUORFISDirectory Dir() const { return QUORFISDirectory{pRaw, nEntries}; }
};

// 1 to go on, 0 after -h, -1 for a command-line error.
int UPDTParseOptions(int argc, char **argv);
void UPDTChooseHardwareClass(void);
// 0, or 3 when the update directory cannot be entered.
int UPDTEnterUpdateDir(const char *szSelf);
// Finishes what an earlier run left in "b@ckup" before anything of this run is judged: the
// flash and the settings put back after their files were checked. 0, or 20 with everything
// kept as it was found.
int UPDTRestoreInterruptedRun(void);
// Records the settings into a fresh "b@ckup" under its mark: 0, or 15.
int UPDTTakeSettingsSnapshot(void);
// How the run ends, for the settings snapshot of UPDTTakeSettingsSnapshot.
enum UPDTRunEnding {
    UPDT_END_NEW,             // the new flash, complete: the mark goes
    UPDT_END_NEW_KEEP_BACKUP, // the new flash, "b@ckup" kept for the administrator
    UPDT_END_OLD,             // the old flash: the settings are put back
    UPDT_END_MIXED,           // the rollback failed: the settings are put back, everything kept
};
// -1 when this run took no snapshot or has finished it already; otherwise 1 when "b@ckup"
// must stay (its mark still names work for a later run), else 0.
int UPDTFinishSettings(UPDTRunEnding ending);
// 0, 23 or 24.
int UPDTCheckPreconditions(void);
// 0, 20 or 21.
int UPDTRunPreFlashSteps(void);
// Steps up to the backup: 0, 15, 16, 18 or 19.
int UPDTPrepareFlash(UPDTRunContext &run, UPDTPartitionTable *pTable);
// After the flash: 0, 17 (roll back) or 21 (keep the new flash, no rollback).
int UPDTConfigure(void);
void UPDTStageArchive(void);
void UPDTMarkNormalShutdown(void);
// Rolls the flash back; false when that failed and the backup must be kept.
bool UPDTRollBackFailedRun(const UPDTRunContext &run, const UPDTPartitionTable *pTable);
// Removes "b@ckup" from the update directory, or logs that it is kept.
void UPDTRemoveBackup(bool keep);
// The end of the run: releases, returns to the start directory, reports; the run error number.
// startDir < 0 means the start directory could not be opened, and nothing was taken yet.
int UPDTEndRun(int startDir, UPDTPartitionTable *pTable);
