#include "updater/flash/flash_internal.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string BackupDir()
{
    return std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR;
}

std::string MarkPath()
{
    return BackupDir() + "/" UPDT_FLASH_MARK;
}

// A rename or unlink is durable only once the directory holding it is synced.
int SyncDir(const char *szDir)
{
    updt::Fd dir(open(szDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0 || fsync(dir.fd) != 0)
        return -1;
    return 0;
}

int SyncBackupDir()
{
    return SyncDir(BackupDir().c_str());
}

bool WriteAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

} // namespace

namespace updt {

// The mark holds the directory the backup was taken from: a run that finds it after a power cut
// or a kill learns from it where every old partition lay, whatever the flash says now.
int MarkFlashBegun(QUORFISDirectory dir)
{
    std::string path = MarkPath();
    std::string tmp = path + ".new";
    unlink(tmp.c_str());
    Fd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = fd.fd >= 0 && WriteAll(fd.fd, dir.pRaw, (size_t)dir.nEntries * QUOR_FIS_ENTRY_SIZE) &&
              fsync(fd.fd) == 0 && fd.Close() == 0 && rename(tmp.c_str(), path.c_str()) == 0 && SyncBackupDir() == 0 &&
              SyncDir(gszUpdateDir) == 0;
    if (!ok) {
        syslog(LOG_ERR, "%s(%d): cannot mark [%s]: (%d) %s.", __func__, __LINE__, path.c_str(), errno, strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int ClearFlashMark()
{
    std::string path = MarkPath();
    if (unlink(path.c_str()) != 0) {
        if (errno == ENOENT)
            return 0;
        syslog(LOG_ERR, "%s(%d): cannot remove [%s]: (%d) %s.", __func__, __LINE__, path.c_str(), errno,
               strerror(errno));
        return -1;
    }
    if (SyncBackupDir() != 0) {
        syslog(LOG_ERR, "%s(%d): cannot sync [%s]: (%d) %s.", __func__, __LINE__, BackupDir().c_str(), errno,
               strerror(errno));
        return -1;
    }
    return 0;
}

int ReadFlashMark(std::vector<unsigned char> *pDir)
{
    std::string path = MarkPath();
    Fd fd(OpenSource(path.c_str()));
    if (fd.fd < 0)
        return errno == ENOENT ? 0 : -1;
    pDir->clear();
    unsigned char buf[QUOR_FIS_ENTRY_SIZE * 8];
    if (!ReadToEnd(::read, fd.fd, buf, sizeof buf, [&](size_t n) {
            pDir->insert(pDir->end(), buf, buf + n);
            return pDir->size() <= 64 * QUOR_FIS_ENTRY_SIZE;
        }))
        return -1;
    if (pDir->empty() || pDir->size() % QUOR_FIS_ENTRY_SIZE != 0)
        return -1;
    return 1;
}

int BeginFlashRestore(const char *func, std::vector<unsigned char> *pDir, std::string *pBackupDir)
{
    int mark = ReadFlashMark(pDir);
    if (mark == 0)
        return 0;
    *pBackupDir = BackupDir();
    syslog(LOG_ERR, "%s(%d): the flash stage of an earlier run did not finish; restoring the flash from [%s]", func,
           __LINE__, pBackupDir->c_str());
    return mark;
}

int EndFlashRestore(const char *func, const std::string &backupDir)
{
    if (ClearFlashMark() != 0)
        return -1;
    syslog(LOG_ERR, "%s(%d): flash restored from [%s]", func, __LINE__, backupDir.c_str());
    UPDTLog("The flash of an interrupted update was restored from its backup.");
    return 0;
}

} // namespace updt
