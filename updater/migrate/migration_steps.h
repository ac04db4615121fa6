// The operations of the migration table's rows. Each takes its own row, for its log texts and
// the files it works on, and returns 0, or -1 after a failure it has logged.
#pragma once

#include "updater/migrate/migration_table.h"

namespace updt::migrate {

using StepFn = int(const MigrationStep &step, const StepContext &context);

// Before the flash (pre_flash_steps.cpp).
StepFn FixFtpPassivePorts;
StepFn RsyncdWithoutChroot;
StepFn CheckRsyncdSecrets;
StepFn AddSmmspGroup;
StepFn ConvertUsbBackup;
StepFn ConvertNetBackup;
StepFn ConvertCodepageKeys;

// After the flash (open_photo_attr_dirs.cpp).
StepFn OpenPhotoAttrDirs;

// The databases (upgrade_databases.cpp).
StepFn AddPhotoColumns;
StepFn AddVideoTables;
StepFn DropMediaServerDb;
StepFn DumpDatabases;

// The configuration update (update_config.cpp).
StepFn RemoveFile;            // the row's first file, the path logged with the first text
StepFn RemoveFileNamedInText; // the row's first file, the first text naming it itself
StepFn AddFtpAccount;
StepFn SaveWriteableArea;
StepFn CrontabDropVacuumdb;
StepFn CrontabDropHtmlCleanup;
StepFn LowerJumboMtu;
StepFn MoveMtuToEth0;
StepFn RewritePasswdHomes;
StepFn CreateUserConf;
StepFn AddMailUsers;
StepFn CopyMtuToBond0;
StepFn ConvertFtpWriteOnly;
StepFn RemoveAdaptiveLoadBalancing;
StepFn ConvertFtpBlockIp;
StepFn RelinkSqueezeErrmsg;
StepFn RemoveEventTestKey;
StepFn RestrictPasswordFiles;

// The gate of CopyMtuToBond0: traffic runs through "bond0" alone and it has no MTU key yet.
bool Bond0NeedsOwnMTU();

} // namespace updt::migrate
