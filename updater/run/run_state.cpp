/*
 * Holds the process's single run context in a file-local object and hands it out by reference. The
 * g-prefixed names are references bound to its fields, so writes through them and through
 * UPDTRunState() reach the same storage. The migration flags are separate C globals outside the
 * context and start at zero.
 */
#include "updater/run/run_state.h"

namespace {
UPDTRunContext run;
}

UPDTRunContext &UPDTRunState()
{
    return run;
}

UPDT_PLAN &UPDTRunPlan()
{
    return run.plan;
}

char (&gszDevMtdPartition)[UPDT_DEV_MAX] = run.szDevMtdPartition;
int &gblGroupUpdate = run.blGroupUpdate;
int &gblJuniorModel = run.blJuniorModel;
int &gblRamdiskRoot = run.blRamdiskRoot;
int &gblReserveMtdBuffer = run.blReserveMtdBuffer;
// This aliases the plan's erase block field, so UPDTRunPlan().ulEraseBlock and gEraseBlockSize are
// one value.
uint32_t &gEraseBlockSize = run.plan.ulEraseBlock;

extern "C" {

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
