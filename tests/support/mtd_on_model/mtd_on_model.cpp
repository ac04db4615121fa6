// Every operation of mtd/mtd.h over a FlashModel. The model answers as the flash driver does
// (byte counts or -errno); these turn that into the layer's own results. The FIS codec is not
// here: it stays the one in mtd/.
#include "support/mtd_on_model.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

using quor::sim::flash::FlashModel;

namespace {

// The model every call works on. While it is null, DeviceOf fails with ENODEV.
FlashModel *gModel = nullptr;
// Erase requests per device index, counted before the model is asked, so erases the model rejects
// are counted too.
std::map<int, int> gEraseCalls;

struct OpenDevice {
    int dev = -1;
    uint64_t pos = 0;
};
// A handle is an index into this vector. Close marks the slot with dev -1, and slots are never
// reused, so a closed handle keeps failing with EBADF.
std::vector<OpenDevice> gHandles;

// The model's device behind "/dev/mtdN", or -1 with errno set.
int DeviceOf(const char *szDev)
{
    static const char kPrefix[] = "/dev/mtd";
    // Accepts exactly "/dev/mtd" plus one digit from 0 to 7 naming a device the model has. sizeof
    // kPrefix counts the terminating zero, so the length must be the prefix plus one character:
    // "/dev/mtd3" gives 3, while "/dev/mtd12" fails with ENOENT.
    if (!gModel || !szDev || std::strncmp(szDev, kPrefix, sizeof kPrefix - 1) != 0 ||
        std::strlen(szDev) != sizeof kPrefix || szDev[sizeof kPrefix - 1] < '0' || szDev[sizeof kPrefix - 1] > '7' ||
        !gModel->HasDevice(szDev[sizeof kPrefix - 1] - '0')) {
        errno = gModel ? ENOENT : ENODEV;
        return -1;
    }
    return szDev[sizeof kPrefix - 1] - '0';
}

OpenDevice *HandleOf(int handle)
{
    if (handle < 0 || static_cast<size_t>(handle) >= gHandles.size() || gHandles[handle].dev < 0) {
        errno = EBADF;
        return nullptr;
    }
    return &gHandles[handle];
}

// 0, or -1 with errno from the model's -errno.
int Result(long r)
{
    // Every non-negative model result, such as a byte count, becomes 0. A result of -5 sets errno
    // to 5 and gives -1.
    if (r >= 0)
        return 0;
    errno = static_cast<int>(-r);
    return -1;
}

int WholeDevice(const char *szDev, int *pDev, uint32_t *pSize)
{
    *pDev = DeviceOf(szDev);
    if (*pDev < 0)
        return -1;
    QUORMTDInfo info{};
    if (Result(gModel->GetInfo(*pDev, &info)) != 0)
        return -1;
    *pSize = info.size;
    return 0;
}

} // namespace

namespace quor::test {

void UseFlashModel(FlashModel *model)
{
    gModel = model;
    gEraseCalls.clear();
    // Clearing the handles invalidates every handle opened on the previous model.
    gHandles.clear();
}

int ModelEraseCalls(int dev)
{
    // operator[] inserts a zero count for a device never erased.
    return gEraseCalls[dev];
}

} // namespace quor::test

extern "C" int QUORMTDOpen(const char *szDev, int)
{
    int dev = DeviceOf(szDev);
    if (dev < 0)
        return -1;
    gHandles.push_back({dev, 0});
    return static_cast<int>(gHandles.size() - 1);
}

extern "C" ssize_t QUORMTDRead(int handle, void *pBuf, size_t cb)
{
    OpenDevice *d = HandleOf(handle);
    if (!d)
        return -1;
    std::vector<unsigned char> out;
    // Reads from the handle's position, which then advances by the bytes actually returned; these
    // may be fewer than cb near the end of the device.
    long n = gModel->Read(d->dev, d->pos, cb, out);
    if (Result(n) != 0)
        return -1;
    if (!out.empty()) // a read at the end gives no bytes, and no buffer to copy from
        std::memcpy(pBuf, out.data(), out.size());
    d->pos += out.size();
    return static_cast<ssize_t>(out.size());
}

extern "C" ssize_t QUORMTDWrite(int handle, const void *pBuf, size_t cb)
{
    OpenDevice *d = HandleOf(handle);
    if (!d)
        return -1;
    long n = gModel->Write(d->dev, d->pos, static_cast<const unsigned char *>(pBuf), cb);
    if (Result(n) != 0)
        return -1;
    // Advances by the count the model reports as written, not by cb.
    d->pos += static_cast<uint64_t>(n);
    return n;
}

extern "C" int QUORMTDClose(int handle)
{
    OpenDevice *d = HandleOf(handle);
    if (!d)
        return -1;
    d->dev = -1;
    return 0;
}

extern "C" int QUORMTDGetDeviceInfo(const char *szDev, void *pBuf, int cbBuf)
{
    int dev = DeviceOf(szDev);
    if (dev < 0 || !pBuf || cbBuf < QUOR_MTD_INFO_SIZE)
        return -1;
    // Zeroes the whole caller buffer, including bytes beyond what the model fills in.
    std::memset(pBuf, 0, static_cast<size_t>(cbBuf));
    return Result(gModel->GetInfo(dev, static_cast<QUORMTDInfo *>(pBuf)));
}

extern "C" int QUORMTDGetPartitionInfo(const char *szDev, void *pBuf, int cbBuf, int *pcbUsed)
{
    int dev = DeviceOf(szDev);
    // Takes either a buffer with a positive size, or no buffer with size 0, which only counts the
    // entries.
    if (dev < 0 || !pcbUsed || (pBuf && cbBuf <= 0) || (!pBuf && cbBuf != 0))
        return -1;
    int nEntries = 0;
    // Reads one FIS entry at a time from offset 0 until the end record. Any short or failed read
    // fails the whole call.
    for (uint64_t off = 0;; off += QUOR_FIS_ENTRY_SIZE) {
        std::vector<unsigned char> record;
        if (gModel->Read(dev, off, QUOR_FIS_ENTRY_SIZE, record) != QUOR_FIS_ENTRY_SIZE)
            return -1;
        if (QUORFISIsEnd(record.data()))
            break;
        if (pBuf) {
            // Fails rather than truncates when the next entry does not fit. For example, a cbBuf
            // of two entries with three entries on flash returns -1 at the third.
            if ((nEntries + 1) * QUOR_FIS_ENTRY_SIZE > cbBuf)
                return -1;
            std::memcpy(static_cast<unsigned char *>(pBuf) + off, record.data(), record.size());
        }
        ++nEntries;
    }
    *pcbUsed = nEntries * QUOR_FIS_ENTRY_SIZE;
    return nEntries;
}

extern "C" int QUORMTDErasePartition(const char *szDev)
{
    int dev;
    uint32_t size;
    if (WholeDevice(szDev, &dev, &size) != 0)
        return -1;
    ++gEraseCalls[dev];
    return Result(gModel->Erase(dev, 0, size));
}

extern "C" int QUORMTDEraseRegion(const char *szDev, uint32_t ulOffset, uint32_t ulLength)
{
    int dev = DeviceOf(szDev);
    QUORMTDInfo info{};
    if (dev < 0 || Result(gModel->GetInfo(dev, &info)) != 0)
        return -1;
    // Offset and length must be whole, non-empty erase blocks inside the device. With an erase
    // size of 65536, offset 65536 with length 131072 is accepted, while offset 4096 gives EINVAL.
    // The sum is taken in 64 bits so it cannot wrap.
    if (ulLength == 0 || info.erasesize == 0 || ulOffset % info.erasesize != 0 || ulLength % info.erasesize != 0 ||
        uint64_t(ulOffset) + ulLength > info.size) {
        errno = EINVAL;
        return -1;
    }
    ++gEraseCalls[dev];
    return Result(gModel->Erase(dev, ulOffset, ulLength));
}

extern "C" int QUORMTDILock(const char *szDev, int lock)
{
    int dev;
    uint32_t size;
    if (WholeDevice(szDev, &dev, &size) != 0)
        return -1;
    // Only lock == 1 locks; any other value unlocks the whole device.
    return Result(gModel->Lock(dev, 0, size, lock == 1));
}

extern "C" int QUORMTDLockPartition(const char *szDev)
{
    return QUORMTDILock(szDev, 1);
}

extern "C" int QUORMTDUnlockPartition(const char *szDev)
{
    return QUORMTDILock(szDev, 0);
}

extern "C" int QUORMTDModifyPartitionSize(const char *szDev, uint32_t ulAddress, uint32_t ulSize)
{
    int dev = DeviceOf(szDev);
    return dev < 0 ? -1 : Result(gModel->SetGeometry(dev, ulAddress, ulSize));
}

extern "C" int QUORMTDModifyFISEntry(const char *szDev, const QUORFISEntryUpdate *pUpdate)
{
    int dev = DeviceOf(szDev);
    return dev < 0 || !pUpdate ? -1 : Result(gModel->ModifyFis(dev, *pUpdate));
}

extern "C" int QUORMTDMSysGetTable(const char *szDev, uint32_t pulTable[2 * QUOR_MSYS_PARTITIONS])
{
    if (DeviceOf(szDev) < 0)
        return -1;
    // Returns -1 for an unknown device and -2 when the model fails.
    return Result(gModel->MSysTable(pulTable)) == 0 ? 0 : -2;
}

extern "C" int QUORMTDMSysFormat(const char *szDev, uint32_t ulUnits, const uint32_t pulCounts[QUOR_MSYS_PARTITIONS])
{
    if (DeviceOf(szDev) < 0)
        return -1;
    // Formatting runs before partitioning. A failed format gives -2 and skips partitioning, and a
    // failed partition step gives -3.
    if (Result(gModel->MSysFormat(ulUnits)) != 0)
        return -2;
    return Result(gModel->MSysPartition(pulCounts)) == 0 ? 0 : -3;
}
