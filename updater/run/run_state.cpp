#include "updater/run/run_state.h"

extern "C" {

char gszUpdateVolume[UPDT_VOLUME_MAX] = "/volume1";
char gszUpdateDir[UPDT_DIR_MAX];
char gszDevMtdPartition[UPDT_DEV_MAX];

int gblGroupUpdate;
int gblJuniorModel;
int gblRamdiskRoot;
int gblReserveMtdBuffer = 1;

char gcStage = 'A';
int gnRunError;

int gblMTURestore;
char gszSavedMTU[UPDT_MTU_MAX];

int gblRemoveRcAtalk;
int gblRemovePapdConf;
int gblAddFtpAccount;
int gblRemoveProfile;
int gblRemoveJumboFrameScript;
int gblConvertMTUValue;
int gblFixFTPPassivePortRange;
int gnDatabaseUpgradeMask;
int gblDropMediaServerDB;
int gblUpdateRsyncdConf;
int gblMoveMTUValue;
int gblUpdateRsyncdSecrets;
int gblUpdateSmmspGroup;
int gblConvertUSBBackup;
int gblFixPhotoAttrDirMode;
int gblRewritePasswdHome;
int gblCreateUserConfigFile;
int gblCreateMailUsers;
int gblConvertNetBackup;
int gblConvertCodepage;
int gblCopyBond0MTU;
int gblConvertFTPWriteOnly;
int gblDumpDatabases;
int gblRemoveALB;
int gblConvertFTPBlockIP;
int gblRelinkSqueezeErrmsg;
int gblRemoveEventTestKey;
int gblRestrictPasswordFiles;
int gblWriteablePartition;
int gblRecoverFISDirectory;
}
