// The MTD device layer against the simulated flash: what each operation does to the flash and
// what it logs when the driver refuses.
#include "flash_fixture.h"

#include "mtd/mtd.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>

using namespace quor::test;
using ::testing::HasSubstr;

// The layer logs through syslog; the tests read what it logged.
namespace {
// Every line the layer logged since the last clear, already formatted and in order; the tests
// clear it before each case so counts and substring checks see only that case's lines.
std::vector<std::string> gLog;
void Capture(const char *fmt, va_list ap)
{
    // Lines longer than 1023 characters are truncated by vsnprintf, which always leaves the buffer
    // NUL-terminated.
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    gLog.push_back(buf);
}
} // namespace

// With C linkage this definition takes the place of the C library's syslog, so the layer's calls
// land in gLog; the priority is ignored.
extern "C" void syslog(int, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Capture(fmt, ap);
    va_end(ap);
}
// Fortified builds route syslog calls to this entry point instead, so it must capture too or those
// builds would log nothing the tests can see.
extern "C" void __syslog_chk(int, int, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Capture(fmt, ap);
    va_end(ap);
}

namespace {

// Offset of the FIS directory in the image is kDirAddress - kFlashBase; PrepareImage writes the
// entries there and Flash() reads them back from there.
constexpr uint32_t kDirAddress = 0xFFFF0000; // mtd5

// Lines are joined with "\n" so a HasSubstr pattern ending in "\n" matches a whole line and any
// line can be searched at once.
std::string Logged()
{
    std::string all;
    for (const auto &l : gLog)
        all += l + "\n";
    return all;
}

// The record is zero-initialised, so the copied name stays NUL-terminated when it is shorter than
// szName; memory base is set equal to flash base, as the modify test's expected entry assumes.
std::array<unsigned char, 256> Entry(const char *name, uint32_t base, uint32_t size, uint32_t datalen)
{
    QUORFISEntry e{};
    std::memcpy(e.szName, name, std::strlen(name));
    e.ulFlashBase = e.ulMemBase = base;
    e.ulSize = size;
    e.ulDataLength = datalen;
    std::array<unsigned char, 256> raw;
    QUORFISEntryEncode(&e, raw.data());
    return raw;
}

// PrepareImage builds the image from Directory(), so a subclass changes the starting directory by
// overriding only that method.
class Mtd : public SimFlashTest {
protected:
    void SetUp() override
    {
        // Cleared before the base SetUp so each test starts with an empty log.
        gLog.clear();
        SimFlashTest::SetUp();
    }
    // The FIS directory the image starts with.
    virtual std::vector<std::array<unsigned char, 256>> Directory() const
    {
        // Written back to back from the directory's start, so "zImage" is the second 256-byte
        // record, which the decode and modify tests read at offset 256.
        return {Entry("RedBoot", 0xFFF00000, 0x40000, 0x3A448), Entry("zImage", 0xFFE00000, 0xD0000, 0xC5EDA),
                Entry("rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C)};
    }
    void PrepareImage() override
    {
        // All other bytes are 0xFF, so the record after the last entry begins with erased flash;
        // the empty-directory test shows that such a record ends the directory.
        std::vector<unsigned char> img(kFlashSize, 0xFF);
        size_t at = kDirAddress - kFlashBase;
        for (const auto &e : Directory()) {
            std::memcpy(img.data() + at, e.data(), e.size());
            at += e.size();
        }
        WriteImage(img);
    }
    std::string FisDev() const { return Dev(5); }
};

TEST_F(Mtd, DeviceInfoClearsTheWholeBufferAndFillsTheRecord)
{
    unsigned char buf[40];
    std::memset(buf, 0xAA, sizeof buf);
    // The buffer is 40 bytes but the record fills 32; the bytes from 32 to 39 start as 0xAA and
    // must come back 0, so the call zeroes the whole length it is given.
    ASSERT_EQ(QUORMTDGetDeviceInfo(Dev(2).c_str(), buf, sizeof buf), 0);
    QUORMTDInfo info;
    std::memcpy(&info, buf, sizeof info);
    EXPECT_EQ(info.size, 0xB0000u);
    EXPECT_EQ(info.erasesize, kEraseSize);
    for (size_t i = 32; i < sizeof buf; ++i)
        EXPECT_EQ(buf[i], 0) << i;

    // 31 bytes, one short of the record, is a parameter error, as are a null device and a null
    // buffer: three calls, three log lines.
    EXPECT_EQ(QUORMTDGetDeviceInfo(Dev(2).c_str(), buf, 31), -1);
    EXPECT_EQ(QUORMTDGetDeviceInfo(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(QUORMTDGetDeviceInfo(Dev(2).c_str(), nullptr, sizeof buf), -1);
    EXPECT_EQ(std::count_if(gLog.begin(), gLog.end(),
                            [](const std::string &l) { return l.find("): parameter error") != std::string::npos; }),
              3);
}

TEST_F(Mtd, DirectoryCountThenCopy)
{
    int cb = -1;
    // Count mode: a null buffer with size 0 returns the entry count and stores the bytes needed, 3
    // entries × 256 = 768.
    ASSERT_EQ(QUORMTDGetPartitionInfo(FisDev().c_str(), nullptr, 0, &cb), 3);
    ASSERT_EQ(cb, 3 * 256);

    std::vector<unsigned char> buf(static_cast<size_t>(cb));
    int used = -1;
    ASSERT_EQ(QUORMTDGetPartitionInfo(FisDev().c_str(), buf.data(), cb, &used), 3);
    EXPECT_EQ(used, cb);
    // The copy is the raw directory as the flash holds it, so it can be decoded with
    // QUORFISEntryDecode.
    EXPECT_EQ(buf, Flash(kDirAddress, 3 * 256));
    QUORFISEntry second;
    QUORFISEntryDecode(buf.data() + 256, &second);
    EXPECT_STREQ(second.szName, "zImage");
    EXPECT_EQ(second.ulDataLength, 0xC5EDAu);

    gLog.clear();
    // A buffer one byte short of 768 fails outright rather than copying what fits.
    EXPECT_EQ(QUORMTDGetPartitionInfo(FisDev().c_str(), buf.data(), cb - 1, &used), -1);
    EXPECT_THAT(Logged(), HasSubstr("): not enough memory"));
}

TEST_F(Mtd, DirectoryParameterErrors)
{
    unsigned char buf[256];
    int used = 0;
    struct {
        const char *dev;
        void *buf;
        int size;
        int *used;
    } cases[] = {
        {nullptr, nullptr, 0, &used}, // no device
        {"x", nullptr, 0, nullptr},   // no out value
        {"x", nullptr, 256, &used},   // a size without a buffer
        {"x", buf, 0, &used},         // a buffer of size 0
        {"x", buf, -5, &used},        // a negative size
    };
    for (const auto &c : cases) {
        gLog.clear();
        // "x" only marks that a device is given; the real path is kept in a local so its c_str
        // stays valid for the call.
        std::string dev = c.dev ? FisDev() : std::string();
        EXPECT_EQ(QUORMTDGetPartitionInfo(c.dev ? dev.c_str() : nullptr, c.buf, c.size, c.used), -1);
        EXPECT_THAT(Logged(), HasSubstr("QUORMTDGetPartitionInfo("));
        EXPECT_THAT(Logged(), HasSubstr("): parameter error"));
    }
}

class MtdEmptyDirectory : public Mtd {
    std::vector<std::array<unsigned char, 256>> Directory() const override { return {}; }
};

TEST_F(MtdEmptyDirectory, ErasedDirectoryHasNoEntries)
{
    int cb = -1;
    EXPECT_EQ(QUORMTDGetPartitionInfo(FisDev().c_str(), nullptr, 0, &cb), 0);
    EXPECT_EQ(cb, 0);
}

class MtdFullDirectory : public Mtd {
    std::vector<std::array<unsigned char, 256>> Directory() const override
    {
        // 256 entries fill the 64 KiB partition; no 0xFF record follows.
        return std::vector<std::array<unsigned char, 256>>(kEraseSize / 256, Entry("filler", 0, 0, 0));
    }
};

TEST_F(MtdFullDirectory, DirectoryWithoutEndRecordFails)
{
    int cb = -1;
    // With no erased record in the whole 64 KiB partition, the directory scan reads past its end
    // and the read fails.
    EXPECT_EQ(QUORMTDGetPartitionInfo(FisDev().c_str(), nullptr, 0, &cb), -1);
    EXPECT_THAT(Logged(), HasSubstr("): failed to read from " + FisDev() + "(errno = "));
}

TEST_F(Mtd, EraseLockAndUnlockCoverTheWholeDevice)
{
    // Per device: lock, a refused erase, unlock with flag 2, erase, lock with flag 1, unlock,
    // which gives two events of each kind.
    for (int dev : {0, 1, 3}) {
        const std::string path = Dev(dev);
        const std::string name = "mtd" + std::to_string(dev);
        // The device size as a decimal string, the form the event fields use.
        const std::string size = std::to_string(server_.CurrentLayout()->devices.at(dev).size);
        ASSERT_EQ(QUORMTDLockPartition(path.c_str()), 0);
        EXPECT_EQ(QUORMTDErasePartition(path.c_str()), -1); // locked
        ASSERT_EQ(QUORMTDILock(path.c_str(), 2), 0);        // any flag but 1 unlocks
        ASSERT_EQ(QUORMTDErasePartition(path.c_str()), 0);
        ASSERT_EQ(QUORMTDILock(path.c_str(), 1), 0);
        ASSERT_EQ(QUORMTDUnlockPartition(path.c_str()), 0);

        auto locks = Events(name, "lock");
        auto unlocks = Events(name, "unlock");
        auto erases = Events(name, "erase");
        ASSERT_EQ(locks.size(), 2u);
        ASSERT_EQ(unlocks.size(), 2u);
        ASSERT_EQ(erases.size(), 2u);
        for (auto *list : {&locks, &unlocks, &erases})
            for (auto &e : *list) {
                EXPECT_EQ(e["off"], "0") << name;
                EXPECT_EQ(e["len"], size) << name;
            }
        // The first erase was refused because the device was locked: EROFS, logged as errno 30.
        EXPECT_EQ(erases[0]["errno"], "EROFS");
    }
    // The log is never cleared in the loop, so this searches the lines of all three devices.
    EXPECT_THAT(Logged(), HasSubstr("Could not erase MTD device: " + Dev(0) + ", errno = 30\n"));
}

// A region erase takes only whole blocks inside the device; anything else is refused before the
// driver sees it.
TEST_F(Mtd, RegionEraseTakesWholeBlocksInsideTheDevice)
{
    const std::string d1 = Dev(1);
    // 0xD0000 bytes is the whole zImage partition, so every byte outside the erased region must
    // stay 0.
    const std::vector<unsigned char> zeros(0xD0000, 0);
    int h = QUORMTDOpen(d1.c_str(), O_WRONLY);
    ASSERT_GE(h, 0);
    ASSERT_EQ(QUORMTDWrite(h, zeros.data(), zeros.size()), static_cast<ssize_t>(zeros.size()));
    ASSERT_EQ(QUORMTDClose(h), 0);

    // Offset 0x10000 with length 0x20000 erases the bytes 0x10000 to 0x2FFFF, which become 0xFF.
    ASSERT_EQ(QUORMTDEraseRegion(d1.c_str(), 0x10000, 0x20000), 0);
    std::vector<unsigned char> want = zeros;
    std::fill(want.begin() + 0x10000, want.begin() + 0x30000, 0xFF);
    EXPECT_TRUE(Flash(0xFFE00000, 0xD0000) == want);

    struct Bad {
        uint32_t offset, length;
    };
    // Refused: an offset 0x8000 inside a block, a length of half a block, a zero length, 0xC0000 +
    // 0x20000 = 0xE0000 past the 0xD0000 device end, and 0xFFFF0000 + 0x20000, which wraps 32 bits
    // to 0x10000.
    for (Bad b :
         {Bad{0x8000, 0x10000}, Bad{0x10000, 0x8000}, Bad{0, 0}, Bad{0xC0000, 0x20000}, Bad{0xFFFF0000, 0x20000}}) {
        gLog.clear();
        EXPECT_EQ(QUORMTDEraseRegion(d1.c_str(), b.offset, b.length), -1) << b.offset << "+" << b.length;
        EXPECT_THAT(Logged(), HasSubstr("is not whole erase blocks of " + d1));
    }
    EXPECT_EQ(QUORMTDEraseRegion(nullptr, 0, 0x10000), -1);
    auto erases = Events("mtd1", "erase");
    ASSERT_EQ(erases.size(), 1u) << "the refused regions never reach the driver";
    // The one erase that reached the driver, in decimal: 0x10000 = 65536, 0x20000 = 131072.
    EXPECT_EQ(erases[0]["off"], "65536");
    EXPECT_EQ(erases[0]["len"], "131072");
}

TEST_F(Mtd, PartitionMoveAndDirectoryEntryReachTheFlash)
{
    // zImage grows to 1 MiB, its directory entry follows.
    ASSERT_EQ(QUORMTDModifyPartitionSize(Dev(1).c_str(), 0xFFE00000, 0x100000), 0);
    struct stat st;
    ASSERT_EQ(stat(Dev(1).c_str(), &st), 0);
    // The device file's size follows the new partition size of 0x100000.
    EXPECT_EQ(st.st_size, 0x100000);

    QUORFISEntryUpdate u{};
    std::memcpy(u.szName, "zImage", 6);
    u.ulFlashBase = 0xFFE00000;
    u.ulSize = 0x100000;
    u.ulDataLength = 0xE0001;
    ASSERT_EQ(QUORMTDModifyFISEntry(FisDev().c_str(), &u), 0);
    // The entry is rewritten in place in the second slot; comparing with Entry() also checks that
    // memory base became the flash base.
    auto raw = Flash(kDirAddress + 256, 256);
    auto want = Entry("zImage", 0xFFE00000, 0x100000, 0xE0001);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), want.begin()));

    // Eight bytes copy the NUL too, so the name is exactly "nothere".
    std::memcpy(u.szName, "nothere", 8);
    EXPECT_EQ(QUORMTDModifyFISEntry(FisDev().c_str(), &u), -1);
    EXPECT_EQ(QUORMTDModifyFISEntry(FisDev().c_str(), nullptr), -1);
    EXPECT_EQ(QUORMTDModifyPartitionSize(nullptr, 0xFFE00000, 0x10000), -1);
    // Logged is not cleared, so this searches the lines of every call in the test.
    EXPECT_THAT(Logged(), HasSubstr("QUORMTDModifyFISEntry: Failed to set the mtd info of " + FisDev() +
                                    " by ioctl, errno = 2\n"));
}

// Every refusal of the driver fails the operation with its own log line.
TEST_F(Mtd, DriverRefusalsAreLoggedAndFail)
{
    struct Case {
        std::string fault;
        std::function<int()> call;
        std::string message;
    };
    const std::string d3 = Dev(3), fis = FisDev();
    QUORFISEntryUpdate u{};
    std::memcpy(u.szName, "rd.gz", 5);
    unsigned char info[32];
    int cb = 0;
    // A getinfo fault fails each call that queries the device first (erase, lock, region erase),
    // each with its own message.
    const Case cases[] = {
        {"fail getinfo mtd3 1 EIO", [&] { return QUORMTDGetDeviceInfo(d3.c_str(), info, 32); },
         "): fail to get mtd size, errno = 5"},
        {"fail getinfo mtd3 1 EIO", [&] { return QUORMTDErasePartition(d3.c_str()); },
         "): Could not get MTD device info for " + d3 + ", errno = 5"},
        {"fail getinfo mtd3 1 EIO", [&] { return QUORMTDLockPartition(d3.c_str()); },
         "): Could not get MTD device info for " + d3 + ", errno = 5"},
        {"fail erase mtd3 1 EIO", [&] { return QUORMTDErasePartition(d3.c_str()); },
         "Could not erase MTD device: " + d3 + ", errno = 5\n"},
        {"fail erase mtd3 1 EIO", [&] { return QUORMTDEraseRegion(d3.c_str(), 0, 0x10000); },
         "Could not erase MTD device: " + d3 + ", errno = 5\n"},
        {"fail getinfo mtd3 1 EIO", [&] { return QUORMTDEraseRegion(d3.c_str(), 0, 0x10000); },
         "): Could not get MTD device info for " + d3 + ", errno = 5"},
        {"fail lock mtd3 1 EBUSY", [&] { return QUORMTDLockPartition(d3.c_str()); },
         "Could not lock/unlock MTD device: " + d3 + ", errno = 16\n"},
        {"fail unlock mtd3 1 EBUSY", [&] { return QUORMTDILock(d3.c_str(), 0); },
         "Could not lock/unlock MTD device: " + d3 + ", errno = 16\n"},
        {"fail geometry mtd3 1 EPERM", [&] { return QUORMTDModifyPartitionSize(d3.c_str(), 0xFFED0000, 0x10000); },
         "Failed to set the mtd info of " + d3 + " by ioctl, errno = 1\n"},
        {"fail fis mtd5 1 EPERM", [&] { return QUORMTDModifyFISEntry(fis.c_str(), &u); },
         "QUORMTDModifyFISEntry: Failed to set the mtd info of " + fis + " by ioctl, errno = 1\n"},
        {"fail read mtd5 2 EIO", [&] { return QUORMTDGetPartitionInfo(fis.c_str(), nullptr, 0, &cb); },
         "): failed to read from " + fis + "(errno = 5)"},
    };
    for (const auto &c : cases) {
        gLog.clear();
        ASSERT_TRUE(server_.Inject(c.fault)) << c.fault;
        EXPECT_EQ(c.call(), -1) << c.fault;
        EXPECT_THAT(Logged(), HasSubstr(c.message)) << c.fault;
        // Exactly one log line per failure, so a refusal must not also be reported by a caller in
        // the same run.
        EXPECT_EQ(gLog.size(), 1u) << c.fault << ": one line per failure\n" << Logged();
        // Faults are cleared after each case so a fault can only affect the call of its own case.
        ASSERT_TRUE(server_.ClearFaults());
    }
    // Nothing was changed by the refused calls.
    EXPECT_EQ(Flash(0xFFED0000, 16), std::vector<unsigned char>(16, 0xFF));
    EXPECT_EQ(server_.CurrentLayout()->devices.at(3).address, 0xFFED0000u);
}

TEST_F(Mtd, MissingDeviceFailsToOpen)
{
    const std::string missing = MountDir() + "/mtd6";
    EXPECT_EQ(QUORMTDErasePartition(missing.c_str()), -1);
    // Both calls fail to open the missing device, but only the erase names the path in its
    // message.
    EXPECT_THAT(Logged(), HasSubstr("): fail to open mtd device " + missing + ", errno = 2"));
    gLog.clear();
    int cb = 0;
    EXPECT_EQ(QUORMTDGetPartitionInfo(missing.c_str(), nullptr, 0, &cb), -1);
    EXPECT_THAT(Logged(), HasSubstr("): fail to open mtd device, errno = 2"));
}

} // namespace
