// The run state: process-wide, set up by the run and read by the stages it calls.
#pragma once

#define UPDT_VOLUME_MAX 32 // 31 characters and the terminator
#define UPDT_DIR_MAX 256
#define UPDT_DEV_MAX 16
#define UPDT_MTU_MAX 16

#include <stdint.h>

#include "updater/plan/patch_plan.h"

// The state of one run: set up by the run and handed down to the stages it calls.
struct UPDTRunContext {
    char szUpdateVolume[UPDT_VOLUME_MAX] = "/volume1";
    // The unpacked package, absolute once the run is in it: images, "VERSION" and "b@ckup"
    // are found through it, never through the working directory.
    char szUpdateDir[UPDT_DIR_MAX] = {};
    char szDevMtdPartition[UPDT_DEV_MAX] = {}; // device of the "FIS Directory" partition
    int blGroupUpdate = 0;
    int blJuniorModel = 0;
    int blRamdiskRoot = 0;
    int blReserveMtdBuffer = 1;
    char cStage = 'A'; // 'A', 'P', 'C', 'R'
    int nRunError = 0; // 0 while nothing has failed
    int blMTURestore = 0;
    char szSavedMTU[UPDT_MTU_MAX] = {};
    // Progress of the rewrite: bytes written plus bytes read back, against twice the bytes to write.
    int64_t llWorkTotal = 0;
    int64_t llWorkDone = 0;
    // Set once the rewrite has changed something on the flash; until then a rollback has
    // nothing to put back.
    bool bFlashTouched = false;
    UPDT_PLAN plan{};
};

// The run of this process.
UPDTRunContext &UPDTRunState();

// The run's flags and device by the names their readers know.
extern char (&gszDevMtdPartition)[UPDT_DEV_MAX];
extern int &gblGroupUpdate;
extern int &gblJuniorModel;
extern int &gblRamdiskRoot;
extern int &gblReserveMtdBuffer;

extern "C" {

// Migration flags, set by the analysis from the installed build number. Which step each one
// selects, for which builds, is the table of updater/migrate/migration_table.cpp.
extern int gblRemoveRcAtalk;
extern int gblRemovePapdConf;
extern int gblAddFtpAccount;
extern int gblRemoveProfile;
extern int gblRemoveJumboFrameScript;
extern int gblConvertMTUValue;
extern int gblFixFTPPassivePortRange;
extern int gnDatabaseUpgradeMask;
extern int gblDropMediaServerDB;
extern int gblUpdateRsyncdConf;
extern int gblMoveMTUValue;
extern int gblUpdateRsyncdSecrets;
extern int gblUpdateSmmspGroup;
extern int gblConvertUSBBackup;
extern int gblFixPhotoAttrDirMode;
extern int gblRewritePasswdHome;
extern int gblCreateUserConfigFile;
extern int gblCreateMailUsers;
extern int gblConvertNetBackup;
extern int gblConvertCodepage;
extern int gblCopyBond0MTU;
extern int gblConvertFTPWriteOnly;
extern int gblDumpDatabases;
extern int gblRemoveALB;
extern int gblConvertFTPBlockIP;
extern int gblRelinkSqueezeErrmsg;
extern int gblRemoveEventTestKey;
extern int gblRestrictPasswordFiles;
// Set from other facts than the build number.
extern int gblWriteablePartition;
extern int gblRecoverFISDirectory;
}
