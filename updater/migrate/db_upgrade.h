// The database upgrades' helpers: the server's version, the statements as the owner account,
// and the dumps of the application databases.
#pragma once

// Servers from 12 on have neither tables WITH OIDS nor pg_dump's "-o".
#define UPDT_DB_NO_OIDS_VERSION 120000L

extern "C" {

// The running server's "SHOW server_version_num" (150018 for 15.18); 0 when it does not answer.
long UPDTDbServerVersionNum(void);

// Runs szCommand as the database owner through "su -l admin -c"; the log shows the whole
// command line. 0 when it exited with status 0, -1 otherwise (logged).
int UPDTDbRunAsOwner(const char *szCommand);

// Dumps the application databases into ".@pgsql_upgrade" under szVolume, one "%s.sql" each,
// readable by root only. The number of databases that could not be dumped (each logged).
int UPDTDbDumpDatabases(const char *szVolume, long nServerVersion);
}
