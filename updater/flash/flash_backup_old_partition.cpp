/*
 * Copies every partition named in a FIS directory into the backup directory below the update
 * directory. UPDTBackupOldPartition empties that directory first. It keeps the settings snapshot
 * when the run mark says one was just taken. It then copies each partition device to its
 * BackupPath with CopyDeviceToFile, raising progress as it goes. Once all copies succeed, it
 * writes the flash-begun mark, and any earlier failure returns -1 before that mark exists.
 */
#include "updater/flash/flash_internal.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// Copies the whole partition device into the backup file and makes it durable: it may be the
// only copy of the old image left when the rewrite fails.
int CopyDeviceToFile(const char *szDevice, const std::string &path)
{
    quor::mtd::Handle dev(QUORMTDOpen(szDevice, O_RDONLY));
    if (!dev.ok()) {
        syslog(LOG_ERR, "%s(%d): open [%s] error: (%d) %s.", __func__, __LINE__, szDevice, errno, strerror(errno));
        return -1;
    }
    // With O_NOFOLLOW, a symbolic link at the path makes the open fail instead of being written
    // through. O_TRUNC drops any older image.
    updt::Fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0) {
        syslog(LOG_ERR, "%s(%d): open [%s] error: (%d) %s.", __func__, __LINE__, path.c_str(), errno, strerror(errno));
        return -1;
    }
    // The buffer is freed on every return path.
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char *>(malloc(UPDT_WRITE_CHUNK)), free);
    if (!buf)
        return -1;
    for (;;) {
        ssize_t n = QUORMTDRead(dev.h, buf.get(), UPDT_WRITE_CHUNK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            syslog(LOG_ERR, "%s(%d): read [%s] error: (%d) %s.", __func__, __LINE__, szDevice, errno, strerror(errno));
            return -1;
        }
        if (n == 0)
            break;
        // A write may take fewer bytes than asked, so this loops until the chunk is written. A
        // return of 0 counts as an error, so the loop cannot spin.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out.fd, buf.get() + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                syslog(LOG_ERR, "%s(%d): write [%s] error: (%d) %s.", __func__, __LINE__, path.c_str(), errno,
                       strerror(errno));
                return -1;
            }
            done += w;
        }
    }
    // fsync makes the image durable before success is reported. The close result is checked as
    // well.
    if (fsync(out.fd) != 0 || out.Close() != 0) {
        syslog(LOG_ERR, "%s(%d): write [%s] error: (%d) %s.", __func__, __LINE__, path.c_str(), errno, strerror(errno));
        return -1;
    }
    return 0;
}

} // namespace

int UPDTBackupOldPartition(QUORFISDirectory fis)
{
    // A null or empty directory is refused.
    if (!fis.pRaw || fis.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }

    char szCmd[4 * UPDT_DIR_MAX];
    snprintf(szCmd, sizeof szCmd, "/bin/rm -rf %s/%s; /bin/mkdir -p %s/%s", gszUpdateDir, UPDT_BACKUP_DIR, gszUpdateDir,
             UPDT_BACKUP_DIR);
    syslog(LOG_ERR, "szCmd=[%s]", szCmd);
    std::string dir = std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR;
    // The settings snapshot of this run already lies there under its mark; only partition
    // images of an earlier run go.
    updt::RunMark mark;
    // The contents are kept only when ReadRunMark returns 1 with state kSettings. No mark, an
    // unreadable mark, or any other state removes and recreates the whole directory.
    if (updt::ReadRunMark(&mark) == 1 && mark.state == updt::RunMark::kSettings) {
        std::error_code ec;
        // Only entries starting with "mtd_" go, so the snapshot and the mark stay. Removal errors
        // land in ec and do not stop the run.
        for (const auto &e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().filename().string().starts_with("mtd_"))
                std::filesystem::remove_all(e.path(), ec);
    } else {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        // remove_all on a missing directory is not an error. mkdir is not recursive, so the update
        // directory must exist.
        if (ec || mkdir(dir.c_str(), 0755) != 0) {
            syslog(LOG_ERR, "%s(%d): cannot make [%s]: (%d) %s.", __func__, __LINE__, dir.c_str(),
                   ec ? ec.value() : errno, ec ? ec.message().c_str() : strerror(errno));
            return -1;
        }
    }

    // One extra byte holds the terminator.
    char name[QUOR_FIS_NAME_SIZE + 1];
    for (int i = 0; i < fis.nEntries; ++i) {
        QUORFISEntryName(QUORFISDirEntry(fis, i), name);
        // The name is checked before it becomes part of a path.
        if (!updt::IsSafePartitionName(name)) {
            syslog(LOG_ERR, "%s(%d): refuse partition name [%s]", __func__, __LINE__, name);
            return -1;
        }
        const char *szDevice = SzUPDTGetDeviceByName(name);
        if (!szDevice) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        std::string path = updt::BackupPath(name);
        snprintf(szCmd, sizeof szCmd, "/bin/dd if=\"%s\" of=\"%s/%s/mtd_%s\" bs=16384", szDevice, gszUpdateDir,
                 UPDT_BACKUP_DIR, name);
        syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, szCmd);
        if (CopyDeviceToFile(szDevice, path) != 0)
            return -1;
        // Progress is 30 + 5 × entry index: entry 0 gives 30, and entry 3 gives 45.
        UPDTSetProgress('P', 30 + 5 * i);
    }
    // From here on the backup may be the only copy of the old flash: a later run must not
    // take a backup of a half-written flash over it.
    return updt::MarkFlashBegun(UPDTRunPlan(), fis);
}
