// The configuration migrations: the fix-ups that must run while the old flash images are still in
// place, the database upgrades, and the configuration stage after the flash is written.
#pragma once

extern "C" {

// After the flash: 0, or -1 for a failed configuration update.
int UPDTUpdateConfig(void);
// After the flash and before UPDTUpdateConfig, when the analysis flagged the databases: always 0.
int UpgradeDatabases(void);

// Before the flash, each under its migration flag.
int UpdateFTPPassivePortRange(void);
int UpdateRsyncdConf(void);
int CheckAndUpdateRsyncdSecrets(void);
void CheckAndUpdateSmmspGroup(void);
void ConvertUSBBackupToLocalBackup(void);
void ConvertNetBackupSets(void);
void MoveNetBackupConfigBackup(void);
void ConvertCodepageKey(const char *szKey);
}
