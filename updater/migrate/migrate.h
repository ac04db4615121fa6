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
// "/etc/rsyncd.secrets" at mode 0640, owner 0, group 25, never through a link: 0, or -1 (logged).
int UPDTProtectRsyncdSecrets(void);
void CheckAndUpdateSmmspGroup(void);
void ConvertUSBBackupToLocalBackup(void);
void ConvertNetBackupSets(void);
void MoveNetBackupConfigBackup(void);
void ConvertCodepageKey(const char *szKey);

// Steps of UPDTUpdateConfig. Each logs its own failures and returns 0 or a negative value; a
// failure leaves every file it had not finished as it was.
int AddFTPUserAndGroup(void);
// Gives a user's account that holds a system account's name a copy under a free name ("ftp1"),
// with the same password, so that the system account can be added beside it: 0, or -1.
int CopyConflictingUser(const char *szName);
int RewritePasswdUserHome(void);
int CreateUserConfFile(void);
int CreateMailUsers(void);
int ConvertFTPWriteOnlyFlag(void);
int RemoveALB(void);
int AutoBlockConvertFTPBlockIP(void);
}
