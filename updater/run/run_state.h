// The run state: process-wide, set up by the run and read by the stages it calls.
#pragma once

#define UPDT_VOLUME_MAX 32 // 31 characters and the terminator
#define UPDT_DIR_MAX 256
#define UPDT_DEV_MAX 16
#define UPDT_MTU_MAX 16

extern "C" {

extern char gszUpdateVolume[UPDT_VOLUME_MAX];
extern char gszUpdateDir[UPDT_DIR_MAX];
extern char gszDevMtdPartition[UPDT_DEV_MAX];

extern int gblGroupUpdate;
extern int gblJuniorModel;
extern int gblRamdiskRoot;
extern int gblReserveMtdBuffer;

extern char gcStage;   // 'A', 'P', 'C', 'R'
extern int gnRunError; // 0 while nothing has failed

extern int gblMTURestore;
extern char gszSavedMTU[UPDT_MTU_MAX];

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
