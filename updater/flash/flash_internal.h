// Helpers shared by the flash rewrite, backup and rollback.
#pragma once

#include "updater/flash/flash_patch.h"
#include "updater/plan/patch_plan.h"

#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/fd.h"
#include "mtd/mtd_handle.h"

namespace updt {

using quor::Fd;

// Writes progress 'P' with 60 + done x 40 / total.
void WriteProgress();

// The source side of a pass over a file from its start, shared by copy and verify: at most
// cbChunk bytes a read, never past llLimit when that is >= 0. With bProgress every chunk
// handled counts as work done and progress is written.
struct ChunkSource {
    int fd;
    size_t cbChunk;
    int64_t llLimit;
    bool bProgress;
    uint64_t cbDone = 0;
    // When set, the chunks come from these bytes instead of fd.
    const std::vector<unsigned char> *pBytes = nullptr;

    // Reads the next chunk into buf: its size, 0 at end of file or at the limit, -1 on a read
    // error. errno is cleared before the read, so a later log shows only what it left.
    ssize_t Next(char *buf);
    // Counts n more bytes as handled.
    void Done(ssize_t n);
};

// Copies the source into the device from its start, in chunks of cbChunk bytes. llLimit >= 0
// stops after that many bytes (a partition restored from a backup taken at another size).
// bProgress counts the bytes as work done and writes progress after every chunk.
int CopyToDevice(const char *szSource, const char *szDevice, int64_t llExpected, int cbChunk, int64_t llLimit,
                 bool bProgress);
// Compares the device from its start with the file, chunk by chunk, with the same options.
int VerifyDevice(const char *szFile, const char *szDevice, int64_t llExpected, int cbChunk, int64_t llLimit,
                 bool bProgress);
// Both end with -1 when the source held another number of bytes than llExpected (>= 0).

// The same for an image held in memory (szName names it in the log): all of its bytes, counted
// as work done.
int CopyToDevice(const std::vector<unsigned char> &image, const char *szName, const char *szDevice, int cbChunk);
int VerifyDevice(const std::vector<unsigned char> &image, const char *szName, const char *szDevice, int cbChunk);

// Where a row's new contents come from and how many bytes of it are written.
struct RewriteSource {
    const std::vector<unsigned char> *image = nullptr; // the package's checked image, or
    std::string path;                                  // the partition's backup
    int64_t bytes = 0;
    int64_t limit = -1; // >= 0 when only the first bytes of the backup are written
    char entryName[QUOR_FIS_NAME_SIZE + 1] = {};
    int entry = -1; // the row's entry in the directory
};

// What the rewrite decides before its first erase: the layout, when an image outgrew its
// partition, and the source of every row to rewrite (one per plan row). -1, logged, when the
// rewrite would refuse. Without bBackupTaken (a preview) a moved row's backup is taken to be
// its whole partition as the directory gives it.
int PlanRewrite(QUORFISDirectory dir, std::vector<RewriteSource> *pSources, bool bBackupTaken);

// Opens an image or a backup for reading: a regular file, never through a link, never waiting
// on a FIFO. The descriptor, or -1 with errno set.
int OpenSource(const char *szPath);

// Reads with readFn (read, or the MTD layer's read) from the current position to the end, at
// most cb bytes into buf at a time and again after an interrupted read, handing each count read
// to take. false on a read error (errno set) or as soon as take returns false.
template <class Take> bool ReadToEnd(ssize_t (*readFn)(int, void *, size_t), int fd, void *buf, size_t cb, Take take)
{
    for (;;) {
        ssize_t n = readFn(fd, buf, cb);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!take((size_t)n))
            return false;
    }
}

// "<update directory>/b@ckup/mtd_<name>"
std::string BackupPath(const char *szEntryName);

// A partition name that can stand in a file name below the backup directory.
bool IsSafePartitionName(const char *szName);

// Writes one MSys partition "/dev/mtd<index>" from the start, without read-back: the whole
// source, or its first llLimit bytes when llLimit >= 0.
int MSysWritePartition(const std::string &source, int index, int64_t llLimit);

// Partitions the MSys flash again with the sizes of the directory's first rows entries, each
// rounded up to whole units; the partitions past them are left empty. UPDTMSysFormat's result.
int MSysFormatAs(QUORFISDirectory dir, int rows);

// Whether the device holds the file's bytes from its start, read without logging a difference.
bool DeviceHolds(const std::string &file, const char *szDevice);

// The mark in "b@ckup" that says the flash stage began: written and synced once the backup is
// complete, before the first change of the flash, and removed once the flash is consistent
// again. It holds the directory (packed 256-byte entries) the backup was taken from.
int MarkFlashBegun(QUORFISDirectory dir);
int ClearFlashMark();
// 1 with the directory, 0 without a mark, -1 when the mark cannot be read.
int ReadFlashMark(std::vector<unsigned char> *pDir);

// The first and last steps of both restores below, logged under the caller's name func.
// Begin reads the mark into pDir and names the backup directory: 1 when a restore is due (and
// logged as begun), 0 without a mark, -1 when the mark cannot be read.
int BeginFlashRestore(const char *func, std::vector<unsigned char> *pDir, std::string *pBackupDir);
// End removes the mark once the flash is the old one again and logs the restore: 0 or -1.
int EndFlashRestore(const char *func, const std::string &backupDir);

// Restores a flash whose earlier run stopped in its flash stage from "b@ckup", when the mark
// says so: 0 when nothing was to be done or the flash is the old one again, -1 otherwise (the
// backup and its mark are then kept).
int RestoreInterruptedFlash();
int MSysRestoreInterruptedFlash();

// Set once the rewrite has changed something on the flash; until then a rollback has
// nothing to put back.
extern bool gbFlashTouched;

} // namespace updt
