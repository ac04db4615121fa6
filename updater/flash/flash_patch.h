// Backup, rewrite with read-back verification, and rollback of the boot flash partitions,
// plus the repair of one older unit's FIS directory.
#pragma once

#include <stdint.h>

#include "mtd/mtd.h"

#define UPDT_BACKUP_DIR "b@ckup"
#define UPDT_FLASH_MARK "flash.begun"
#define UPDT_WRITE_CHUNK 16384
#define UPDT_VERIFY_CHUNK 8192
#define UPDT_PATCH_ATTEMPTS 3
#define UPDT_REPAIR_IMAGE_SIZE 1536

extern "C" {

int UPDTBackupOldPartition(QUORFISDirectory dir);
int UPDTDoPatch(QUORFISDirectory dir);
int UPDTRollBack(QUORFISDirectory dir);
int UPDTCopyFile(const char *szSource, const char *szDevice, int64_t llExpected, int cbChunk);
int UPDTVerifyFile(const char *szFile, const char *szDevice, int64_t llExpected, int cbChunk);
int RecoverFISDirTable_Q90RPlus_V284(void);
}
