#include "updater/flash/flash_internal.h"
#include "updater/run/run_state.h"

#include "mtd/mtd.h"

#include <quor/error.h>

#include <fcntl.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct RepairEntry {
    const char *name;
    uint32_t base;
    uint32_t size;
    uint32_t datalen;
};

// The directory the older unit must boot with.
constexpr RepairEntry kRepairDirectory[] = {
    {"RedBoot", 0xFFF00000, 0x00040000, 0x0003A448},        {"zImage", 0xFFE00000, 0x000D0000, 0x000C5EDA},
    {"rd.gz", 0xFFF40000, 0x000B0000, 0x000AEE2C},          {"vendor", 0xFFED0000, 0x00010000, 0x00010000},
    {"RedBoot Config", 0xFFEE0000, 0x00010000, 0x00010000}, {"FIS Directory", 0xFFFF0000, 0x00010000, 0x00000600},
};
static_assert(sizeof kRepairDirectory / sizeof kRepairDirectory[0] * QUOR_FIS_ENTRY_SIZE == UPDT_REPAIR_IMAGE_SIZE);

// No end record: the erased flash after the six entries reads as 0xFF and ends the directory.
// The only entries this program writes with a memory base: the older unit's loader wants it.
std::vector<unsigned char> RepairImage()
{
    std::vector<unsigned char> image(UPDT_REPAIR_IMAGE_SIZE, 0);
    unsigned char *p = image.data();
    for (const RepairEntry &e : kRepairDirectory) {
        QUORFISEntry entry;
        memset(&entry, 0, sizeof entry);
        memcpy(entry.szName, e.name, strlen(e.name));
        entry.ulFlashBase = e.base;
        entry.ulMemBase = e.base;
        entry.ulSize = e.size;
        entry.ulDataLength = e.datalen;
        QUORFISEntryEncode(&entry, p);
        p += QUOR_FIS_ENTRY_SIZE;
    }
    return image;
}

bool ReadDevice(const char *szDevice, std::vector<unsigned char> &data)
{
    quor::mtd::Handle dev(QUORMTDOpen(szDevice, O_RDONLY));
    if (!dev.ok())
        return false;
    data.clear();
    unsigned char buf[UPDT_WRITE_CHUNK];
    return updt::ReadToEnd(QUORMTDRead, dev.h, buf, sizeof buf, [&](size_t n) {
        data.insert(data.end(), buf, buf + n);
        return true;
    });
}

// Writes the image at the start of the freshly erased device, going on after partial writes.
// Sets the toolkit error as the repair's steps do.
bool WriteImage(const char *szDevice, const std::vector<unsigned char> &image)
{
    quor::mtd::Handle dev(QUORMTDOpen(szDevice, O_WRONLY));
    if (!dev.ok()) {
        syslog(LOG_ERR, "%s:%d(%s) open(%s) fail", QUOR_FILE, __LINE__, __func__, szDevice);
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return false;
    }
    for (size_t done = 0; done < image.size();) {
        ssize_t n = QUORMTDWrite(dev.h, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            syslog(LOG_ERR, "%s:%d(%s) write(%s) fail", QUOR_FILE, __LINE__, __func__, szDevice);
            QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
            return false;
        }
        done += (size_t)n;
    }
    if (dev.Close() != 0) {
        syslog(LOG_ERR, "%s:%d(%s) write(%s) fail", QUOR_FILE, __LINE__, __func__, szDevice);
        QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
        return false;
    }
    std::vector<unsigned char> back;
    if (!ReadDevice(szDevice, back) || back.size() < image.size() ||
        memcmp(back.data(), image.data(), image.size()) != 0) {
        syslog(LOG_ERR, "%s:%d(%s) read back of %s differs", QUOR_FILE, __LINE__, __func__, szDevice);
        QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
        return false;
    }
    return true;
}

// Puts the directory that was there before back, so a failed repair leaves the unit as it was.
void RestoreOld(const char *szDevice, const std::vector<unsigned char> &old)
{
    for (int attempt = 0; attempt < UPDT_PATCH_ATTEMPTS; ++attempt) {
        if (QUORMTDErasePartition(szDevice) == 0 && WriteImage(szDevice, old)) {
            syslog(LOG_ERR, "%s:%d(%s) old directory of %s put back", QUOR_FILE, __LINE__, __func__, szDevice);
            return;
        }
    }
    syslog(LOG_ERR, "%s:%d(%s) cannot put the old directory of %s back", QUOR_FILE, __LINE__, __func__, szDevice);
}

} // namespace

int RecoverFISDirTable_Q90RPlus_V284(void)
{
    const char *szDevice = gszDevMtdPartition;
    std::vector<unsigned char> old;
    if (!ReadDevice(szDevice, old) || old.size() < UPDT_REPAIR_IMAGE_SIZE) {
        syslog(LOG_ERR, "%s:%d(%s) cannot save the directory in %s", QUOR_FILE, __LINE__, __func__, szDevice);
        return -1;
    }
    if (QUORMTDUnlockPartition(szDevice) != 0) {
        syslog(LOG_ERR, "%s:%d(%s) QUORMTDUnlockPartition(%s) fail", QUOR_FILE, __LINE__, __func__, szDevice);
        QUORMTDLockPartition(szDevice);
        return -1;
    }
    int result = 0;
    if (QUORMTDErasePartition(szDevice) != 0) {
        syslog(LOG_ERR, "%s:%d(%s) QUORMTDErasePartition(%s) fail", QUOR_FILE, __LINE__, __func__, szDevice);
        result = -1;
    } else if (!WriteImage(szDevice, RepairImage())) {
        result = -1;
    }
    // An erase that failed half-way leaves the directory as damaged as a failed write.
    if (result != 0)
        RestoreOld(szDevice, old);
    QUORMTDLockPartition(szDevice);
    return result;
}
