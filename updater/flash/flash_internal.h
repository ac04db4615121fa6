// Helpers shared by the flash rewrite, backup and rollback.
#pragma once

#include "updater/flash/flash_patch.h"
#include "updater/plan/patch_plan.h"
#include "updater/run/run_state.h"
#include "updater/snapshot/settings_snapshot.h"

#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/owned.h"
#include "mtd/mtd_handle.h"

namespace updt {

using quor::UniqueFd;

// Writes progress 'P' with 60 + done x 40 / total.
void WriteProgress(const UPDTRunContext &run);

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
// as work done unless bProgress is false.
int CopyToDevice(const std::vector<unsigned char> &image, const char *szName, const char *szDevice, int cbChunk,
                 bool bProgress = true);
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
// The sources alone, for a plan already laid out; sources holds one element per plan row.
int PlanSources(const UPDTRunContext &run, const UPDT_PLAN &plan, QUORFISDirectory dir,
                std::vector<RewriteSource> &sources, bool bBackupTaken);
int PlanRewrite(const UPDTRunContext &run, QUORFISDirectory dir, UPDT_PLAN *pPlan, std::vector<RewriteSource> *pSources,
                bool bBackupTaken);
// UPDTBackupOldPartition into the run's update directory, with the devices of plan.
int BackupOldPartition(const UPDTRunContext &run, const UPDT_PLAN &plan, QUORFISDirectory fis);
// UPDTRollBack of the rows of plan.
int RollBack(const UPDTRunContext &run, const UPDT_PLAN &plan, QUORFISDirectory dir);
// UPDTDoPatch on the plan pPlan, whose layout it carries out first.
int DoPatch(UPDTRunContext &run, UPDT_PLAN *pPlan, QUORFISDirectory dir);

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

// The mark in "b@ckup" ("flash.begun"): written and synced once the settings snapshot is
// taken, rewritten once the flash backup is complete (before the first change of the flash),
// and removed only when the run reaches its end. A later run that finds it restores what it
// names, after checking every file it names.
struct RunMark {
    enum State { kSettings, kFlash, kEnded };
    State state = kSettings;
    bool hasSettings = false;
    FileDigest settings; // the settings snapshot
    // From kFlash on: the directory the backup was taken from (packed 256-byte entries), each
    // backup file's size and digest by partition name, the partitions the run may change.
    std::vector<unsigned char> dir;
    std::vector<std::pair<std::string, FileDigest>> files;
    std::vector<std::string> changes;
};
std::string BackupDir();
std::string MarkPath();
// Syncs a directory, so that a rename or unlink in it is durable: 0 or -1.
int SyncDir(const char *szDir);
// Replaces the mark as a whole: 0 or -1, logged.
int WriteRunMark(const RunMark &mark, const std::string &dir = BackupDir());
// 1 with the mark, 0 without one, -1 when it cannot be read or is not a whole mark.
int ReadRunMark(RunMark *pMark);
// The mark's text as WriteRunMark writes it, and back: false for anything but a whole mark.
std::string EncodeRunMark(const RunMark &mark);
bool DecodeRunMark(std::string_view text, RunMark *pMark);
// 0 once no mark is left (durably), -1 logged.
int ClearRunMark();
// The mark of a flash backup just taken from dir: the digest of every backup file and the
// partitions the plan may change, over the mark of the settings snapshot when there is one.
int MarkFlashBegun(const UPDT_PLAN &plan, QUORFISDirectory dir);

// Restore a flash whose earlier run stopped after its flash backup, from files the caller has
// checked against the mark: 0 when the flash is the old one again, -1 otherwise.
int RestoreInterruptedFlash(const RunMark &mark);
int MSysRestoreInterruptedFlash(const RunMark &mark);

} // namespace updt
