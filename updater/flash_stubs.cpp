#include "updater/flash_patch.h"

// Bodies that succeed without touching the flash, until the rewrite lands.
extern "C" {
int64_t gllWorkTotal;
int64_t gllWorkDone;
}

int UPDTBackupOldPartition(const void *, int) { return 0; }
int UPDTDoPatch(const void *, int) { return 0; }
int UPDTRollBack(const void *, int) { return 0; }
int UPDTCopyFile(const char *, const char *, int64_t, int) { return 0; }
int UPDTVerifyFile(const char *, const char *, int64_t, int) { return 0; }
int RecoverFISDirTable_Q90RPlus_V284(void) { return 0; }
