// The simulated flash driver itself: NOR behaviour, the driver's own calls, counters, journal,
// faults, the standard tools, and a clean start and stop.
#include "flash_fixture.h"
#include "support/run_program.h"

#include "internal/owned.h"
#include "mtd/mtd.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quor::test;
using quor::sim::flash::Server;
using ::testing::HasSubstr;

namespace {

// Every helper below opens the device afresh on each call, so one test step never depends on a
// descriptor left open by an earlier one.
quor::UniqueFd Open(const std::string &path, int flags)
{
    return quor::UniqueFd(open(path.c_str(), flags));
}

// 0 or errno of one pwrite/pread/ioctl.
int PWrite(const std::string &dev, const std::vector<unsigned char> &data, off_t off, ssize_t *done = nullptr)
{
    // A failed open returns the open's errno. A short write still returns 0, so a caller that
    // needs the count passes done; it gets -1 when pwrite fails.
    quor::UniqueFd f = Open(dev, O_RDWR);
    if (f.get() < 0)
        return errno;
    ssize_t n = pwrite(f.get(), data.data(), data.size(), off);
    if (done)
        *done = n;
    return n < 0 ? errno : 0;
}

// A failed open or read yields an empty vector, and a short read shrinks the buffer. So a read
// that starts at the end of a device comes back empty rather than failing.
std::vector<unsigned char> PRead(const std::string &dev, size_t len, off_t off)
{
    quor::UniqueFd f = Open(dev, O_RDONLY);
    std::vector<unsigned char> buf(len);
    ssize_t n = f.get() < 0 ? -1 : pread(f.get(), buf.data(), len, off);
    buf.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return buf;
}

// The device is opened read-write even for queries such as QUOR_MEMGETINFO. The result is 0 on
// success or the errno of whichever call failed.
int Ioctl(const std::string &dev, unsigned long cmd, void *arg)
{
    quor::UniqueFd f = Open(dev, O_RDWR);
    if (f.get() < 0)
        return errno;
    return ioctl(f.get(), cmd, arg) == 0 ? 0 : errno;
}

// The erase, lock and unlock requests all take the same start/length record, so one helper serves
// all three.
int Region(const std::string &dev, unsigned long cmd, uint32_t start, uint32_t len)
{
    QUORMTDRegion r{start, len};
    return Ioctl(dev, cmd, &r);
}

std::vector<unsigned char> Bytes(size_t n, unsigned char v)
{
    return std::vector<unsigned char>(n, v);
}

// A process that has ended but is not yet reaped counts as gone.
bool Alive(pid_t pid)
{
    // The process state is the character two places after the last ')'. The last one is searched
    // because the command name in parentheses may itself contain ')'. A missing stat file, or
    // state 'Z', counts as not alive.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// Polls every 10 ms, up to 500 times, which is about five seconds. A pid of 0 or less skips the
// process check and waits only for the mount to go.
bool WaitGone(pid_t pid, const std::string &mount)
{
    for (int i = 0; i < 500; ++i) {
        if ((pid <= 0 || !Alive(pid)) && !quor::sim::flash::MountLeft(mount))
            return true;
        usleep(10000);
    }
    return false;
}

using FlashDriver = SimFlashTest;

// NOR writes can only clear bits: 0x0F followed by 0x3C without an erase leaves 0x0F & 0x3C =
// 0x0C. Only an erase brings the bits back to 0xFF.
TEST_F(FlashDriver, WritesOnlyClearBitsUntilErased)
{
    const std::string dev = Dev(3); // vendor, 0xFFED0000
    ASSERT_EQ(PWrite(dev, Bytes(16, 0x0F), 0), 0);
    ASSERT_EQ(PWrite(dev, Bytes(16, 0x3C), 0), 0); // no erase in between: old AND new
    EXPECT_EQ(Flash(0xFFED0000, 16), Bytes(16, 0x0C));
    EXPECT_EQ(PRead(dev, 16, 0), Bytes(16, 0x0C)); // what the device shows is the flash

    ASSERT_EQ(Region(dev, QUOR_MEMERASE, 0, kEraseSize), 0);
    EXPECT_EQ(Flash(0xFFED0000, kEraseSize), Bytes(kEraseSize, 0xFF));
    ASSERT_EQ(PWrite(dev, Bytes(16, 0x3C), 0), 0);
    EXPECT_EQ(Flash(0xFFED0000, 16), Bytes(16, 0x3C));
    // Neighbours untouched.
    EXPECT_EQ(Flash(0xFFEE0000, 16), Bytes(16, 0xFF));
}

// Dev(0) is RedBoot, 0x40000 bytes or four 64 KiB blocks. Erases must start and end on block
// boundaries and stay inside the device. A write at 0x3FFFC has 4 of its 8 bytes fit, so it
// succeeds short, and a write that starts at 0x40000 gets ENOSPC.
TEST_F(FlashDriver, RefusesMisalignedEraseAndWritesPastTheEnd)
{
    const std::string dev = Dev(0); // 4 blocks
    struct {
        uint32_t start, len;
        int err;
    } erases[] = {
        {0x8000, kEraseSize, EINVAL},      // start inside a block
        {0, 0x8000, EINVAL},               // half a block
        {0x30000, 2 * kEraseSize, EINVAL}, // past the device
        {0x30000, kEraseSize, 0},          // the last block
    };
    for (const auto &e : erases)
        EXPECT_EQ(Region(dev, QUOR_MEMERASE, e.start, e.len), e.err) << std::hex << e.start;

    ssize_t done = 0;
    EXPECT_EQ(PWrite(dev, Bytes(8, 0), 0x40000, &done), ENOSPC);
    EXPECT_EQ(PWrite(dev, Bytes(8, 0), 0x3FFFC, &done), 0); // cut at the end
    EXPECT_EQ(done, 4);
    EXPECT_TRUE(PRead(dev, 8, 0x40000).empty());
    EXPECT_EQ(Flash(0xFFF40000, 4), Bytes(4, 0xFF)); // mtd2 starts right after: untouched
}

// Locking the second block makes any erase or write that touches it fail as a whole. Bytes 16
// below the block boundary stay 0xFF, so nothing is written partly. A lock that starts at 0x100 is
// not block aligned and is refused. Unlocking the whole 0xD0000 partition then lets the two-block
// erase through.
TEST_F(FlashDriver, LockedBlocksRefuseEraseAndWrite)
{
    const std::string dev = Dev(1);
    ASSERT_EQ(Region(dev, QUOR_MEMLOCK, kEraseSize, kEraseSize), 0); // the second block only
    EXPECT_EQ(Region(dev, QUOR_MEMERASE, 0, 2 * kEraseSize), EROFS);
    EXPECT_EQ(PWrite(dev, Bytes(32, 0), kEraseSize - 16), EROFS); // straddles into the locked block
    EXPECT_EQ(Flash(kFlashBase + kEraseSize - 16, 32), Bytes(32, 0xFF));
    EXPECT_EQ(PWrite(dev, Bytes(16, 0), 0), 0); // the first block is free
    EXPECT_EQ(Region(dev, QUOR_MEMLOCK, 0x100, kEraseSize), EINVAL);

    ASSERT_EQ(Region(dev, QUOR_MEMUNLOCK, 0, 0xD0000), 0);
    EXPECT_EQ(Region(dev, QUOR_MEMERASE, 0, 2 * kEraseSize), 0);
}

// The buffer is first filled with 0xAA, so any byte the driver left unset would show as 0xAA. The
// listed offsets lie outside the checked fields and must come back zeroed. Size 0xB0000 is rd.gz's
// size in the layout.
TEST_F(FlashDriver, GetInfoFillsAllOfItsRecord)
{
    unsigned char buf[32];
    std::memset(buf, 0xAA, sizeof buf);
    ASSERT_EQ(Ioctl(Dev(2), QUOR_MEMGETINFO, buf), 0);
    QUORMTDInfo info;
    std::memcpy(&info, buf, sizeof info);
    EXPECT_EQ(info.type, 3);       // NOR
    EXPECT_EQ(info.flags, 0xC00u); // writeable, bit-writeable
    EXPECT_EQ(info.size, 0xB0000u);
    EXPECT_EQ(info.erasesize, kEraseSize);
    EXPECT_EQ(info.writesize, 1u);
    for (int i : {1, 2, 3, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
        EXPECT_EQ(buf[i], 0) << i;
}

// The new window for mtd1 runs from 0xFFE00000 to 0xFFF00000, so offset 0xF0000 lands at
// 0xFFEF0000. Moving vendor onto that same address shows the same byte, which proves windows are
// views of one flash and may overlap. The refused geometries are one block below the flash base,
// two blocks from 0xFFFF0000 running past the top, a misaligned start, and a zero length.
TEST_F(FlashDriver, GeometryMovesTheWindowAndShowsInStat)
{
    // zImage grows over the gap and the two small partitions after it.
    QUORMTDGeometry g{0xFFE00000, 0x100000};
    ASSERT_EQ(Ioctl(Dev(1), QUOR_MTD_SET_GEOMETRY, &g), 0);
    struct stat st;
    ASSERT_EQ(stat(Dev(1).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x100000);
    ASSERT_EQ(PWrite(Dev(1), Bytes(4, 0x11), 0xF0000), 0); // lands at 0xFFEF0000
    EXPECT_EQ(Flash(0xFFEF0000, 4), Bytes(4, 0x11));

    // Moving the vendor partition elsewhere shows that flash through its device.
    g = {0xFFEF0000, kEraseSize};
    ASSERT_EQ(Ioctl(Dev(3), QUOR_MTD_SET_GEOMETRY, &g), 0);
    EXPECT_EQ(PRead(Dev(3), 4, 0), Bytes(4, 0x11));
    EXPECT_EQ(server_.CurrentLayout()->devices.at(3).address, 0xFFEF0000u);

    for (QUORMTDGeometry bad : {QUORMTDGeometry{0xFFDF0000, kEraseSize}, QUORMTDGeometry{0xFFFF0000, 2 * kEraseSize},
                                QUORMTDGeometry{0xFFE08000, kEraseSize}, QUORMTDGeometry{0xFFE00000, 0}})
        EXPECT_EQ(Ioctl(Dev(3), QUOR_MTD_SET_GEOMETRY, &bad), EINVAL) << std::hex << bad.ulAddress;
}

// The image is written before the server starts, since SetUp calls PrepareImage before Start. It
// holds three directory entries, 256 bytes apart, at offset 0xFFFF0000 - kFlashBase = 0x1F0000.
// zImage, at index 1, gets base 0xFFE10000.
class FlashDriverFis : public SimFlashTest {
protected:
    void PrepareImage() override
    {
        std::vector<unsigned char> img(kFlashSize, 0xFF);
        unsigned char *dir = img.data() + (0xFFFF0000 - kFlashBase);
        const char *names[] = {"RedBoot", "zImage", "rd.gz"};
        for (int i = 0; i < 3; ++i) {
            QUORFISEntry e{};
            std::memcpy(e.szName, names[i], std::strlen(names[i]));
            e.ulFlashBase = e.ulMemBase = 0xFFE00000u + 0x10000u * i;
            e.ulSize = 0x10000;
            e.ulDataLength = 0x100;
            e.ulDescCksum = 0x12345678;
            QUORFISEntryEncode(&e, dir + 256 * i);
        }
        WriteImage(img);
    }
};

// The directory is locked first to show that the driver's own entry update writes through a lock.
TEST_F(FlashDriverFis, ModifyEntryRewritesItsBytesInTheDirectory)
{
    ASSERT_EQ(Region(Dev(5), QUOR_MEMLOCK, 0, kEraseSize), 0); // the driver writes through the lock
    QUORFISEntryUpdate u{};
    std::strcpy(u.szName, "ZIMAGE"); // names match without regard to case
    u.ulFlashBase = 0xFFE40000;
    u.ulSize = 0x20000;
    u.ulDataLength = 0x1A2B3;
    auto before = Image();
    ASSERT_EQ(Ioctl(Dev(5), QUOR_MTD_MODIFY_FIS_ENTRY, &u), 0);
    auto after = Image();

    // zImage's entry is the second one, 256 bytes into the directory. The checked bytes 16..35 are
    // big-endian: flash base 0xFFE40000, memory base still 0xFFE10000, size 0x20000, entry point
    // 0, and data length 0x0001A2B3.
    size_t entry = (0xFFFF0000 - kFlashBase) + 256;
    const unsigned char expect[] = {0xFF, 0xE4, 0x00, 0x00, 0xFF, 0xE1, 0x00, 0x00, // base, memory base kept
                                    0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // size, entry point
                                    0x00, 0x01, 0xA2, 0xB3};                        // data length
    EXPECT_EQ(std::vector<unsigned char>(after.begin() + long(entry + 16), after.begin() + long(entry + 36)),
              std::vector<unsigned char>(std::begin(expect), std::end(expect)));
    // Nothing else in the image changed.
    for (size_t i = entry + 16; i < entry + 36; ++i)
        before[i] = after[i];
    // Copying the 20 changed bytes into before makes this equality check every other byte of the
    // image.
    EXPECT_TRUE(before == after);

    std::strcpy(u.szName, "vendor");
    EXPECT_EQ(Ioctl(Dev(5), QUOR_MTD_MODIFY_FIS_ENTRY, &u), ENOENT);
}

// A write refused with EROFS adds to failed_ops but not to write_ops, which stays at 1. The
// journal still records it as a second write event carrying its errno. The counters must read the
// same after Stop as while running, and the stop itself is journalled under device "-".
TEST_F(FlashDriver, CountersAndJournalWhileRunningAndAfterTheStop)
{
    ASSERT_EQ(Region(Dev(3), QUOR_MEMERASE, 0, kEraseSize), 0);
    ASSERT_EQ(PWrite(Dev(3), Bytes(1000, 0), 0), 0);
    ASSERT_EQ(PRead(Dev(3), 600, 0).size(), 600u);
    ASSERT_EQ(Region(Dev(3), QUOR_MEMLOCK, 0, kEraseSize), 0);
    ASSERT_EQ(PWrite(Dev(3), Bytes(1, 0), 0), EROFS);
    ASSERT_EQ(Region(Dev(3), QUOR_MEMUNLOCK, 0, kEraseSize), 0);

    auto check = [](const quor::sim::flash::Counters &c) {
        EXPECT_EQ(c.erase_ops, 1u);
        EXPECT_EQ(c.bytes_erased, kEraseSize);
        EXPECT_EQ(c.write_ops, 1u);
        EXPECT_EQ(c.bytes_written, 1000u);
        EXPECT_EQ(c.read_ops, 1u);
        EXPECT_EQ(c.bytes_read, 600u);
        EXPECT_EQ(c.lock_ops, 1u);
        EXPECT_EQ(c.unlock_ops, 1u);
        EXPECT_EQ(c.failed_ops, 1u);
    };
    check(server_.ReadCounters().at("mtd3"));
    EXPECT_EQ(server_.ReadCounters().at("mtd2").bytes_written, 0u);

    auto erases = Events("mtd3", "erase");
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0]["len"], "65536");
    auto writes = Events("mtd3", "write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1]["errno"], "EROFS");

    ASSERT_TRUE(server_.Stop());
    check(server_.ReadCounters().at("mtd3"));
    EXPECT_EQ(Events("-", "stop").size(), 1u);
}

// Each fault acts on the Nth matching operation after it is set, and only there.
TEST_F(FlashDriver, InjectedFaults)
{
    // The fault string gives the operation, the device, which matching operation to hit (counting
    // from 1), and the errno. Here only the second erase fails, and the first and third pass.
    const std::string dev = Dev(4);
    ASSERT_TRUE(server_.Inject("fail erase mtd4 2 EIO"));
    EXPECT_EQ(Region(dev, QUOR_MEMERASE, 0, kEraseSize), 0);
    EXPECT_EQ(Region(dev, QUOR_MEMERASE, 0, kEraseSize), EIO);
    EXPECT_EQ(Region(dev, QUOR_MEMERASE, 0, kEraseSize), 0);

    ASSERT_TRUE(server_.Inject("short mtd4 1 100"));
    ssize_t done = 0;
    // The short write reports 100 of 256 bytes, so byte 99 is 0x00 and byte 100 is still erased.
    EXPECT_EQ(PWrite(dev, Bytes(256, 0x00), 0, &done), 0);
    EXPECT_EQ(done, 100);
    EXPECT_EQ(Flash(0xFFEE0000 + 99, 2), (std::vector<unsigned char>{0x00, 0xFF}));

    // Byte 5 was cleared by the short write, so flipping its bit 7 reads as 0x80. The flip changes
    // only data returned to the reader, never the image, and the third read is back to 0x00.
    ASSERT_TRUE(server_.Inject("flip mtd4 1 5 7 2")); // the next two reads
    EXPECT_EQ(PRead(dev, 8, 0)[5], 0x80);
    EXPECT_EQ(PRead(dev, 8, 0)[5], 0x80);
    EXPECT_EQ(PRead(dev, 8, 0)[5], 0x00);
    EXPECT_EQ(Flash(0xFFEE0000 + 5, 1)[0], 0x00); // the flash itself is right

    ASSERT_TRUE(server_.Inject("fail geometry * 1 EPERM 0")); // refuse every geometry change
    QUORMTDGeometry g{0xFFEE0000, kEraseSize};
    EXPECT_EQ(Ioctl(dev, QUOR_MTD_SET_GEOMETRY, &g), EPERM);
    EXPECT_EQ(Ioctl(Dev(3), QUOR_MTD_SET_GEOMETRY, &g), EPERM);
    ASSERT_TRUE(server_.ClearFaults());
    EXPECT_EQ(Ioctl(dev, QUOR_MTD_SET_GEOMETRY, &g), 0);

    // A delay holds the operation back (lower bound only).
    ASSERT_TRUE(server_.Inject("delay erase mtd4 100000"));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Region(dev, QUOR_MEMERASE, 0, kEraseSize), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));

    EXPECT_FALSE(server_.Inject("fail erase mtd4 0 EIO")); // NTH counts from 1
    EXPECT_FALSE(server_.Inject("fail bogus mtd4 1 EIO"));
    // The second erase event is the one the first fault failed, and the journal marks it with the
    // fault kind.
    auto failed = Events("mtd4", "erase");
    ASSERT_GE(failed.size(), 2u);
    EXPECT_EQ(failed[1]["fault"], "fail");
}

// The image is 100000 bytes, which spans two 64 KiB blocks. A flashcp that erases only what it
// needs leaves the third block at 0xFF. mtd.size 851968 is mtd1's 0xD0000.
TEST_F(FlashDriver, StandardToolsWorkUnmodified)
{
    std::vector<unsigned char> image(100000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 7 + 3);
    std::ofstream(dir_.file("zImage"), std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    PWrite(Dev(1), Bytes(64, 0x00), 0); // dirty flash: flashcp must erase first

    std::string out;
    ASSERT_EQ(RunProgram({"flashcp", "-v", dir_.file("zImage"), Dev(1)}, &out), 0) << out;
    EXPECT_EQ(Flash(0xFFE00000, image.size()), image);
    EXPECT_EQ(Flash(0xFFE00000 + 2 * kEraseSize, 16), Bytes(16, 0xFF)); // erased what it needed only

    ASSERT_EQ(RunProgram({"mtd_debug", "info", Dev(1)}, &out), 0) << out;
    EXPECT_THAT(out, HasSubstr("mtd.type = MTD_NORFLASH"));
    EXPECT_THAT(out, HasSubstr("mtd.size = 851968"));
    EXPECT_THAT(out, HasSubstr("mtd.erasesize = 65536"));

    // flash_lock makes flashcp's erase fail, so it exits 1 and the earlier image stays. lock_ops
    // is 1 because flash_unlock counts separately.
    ASSERT_EQ(RunProgram({"flash_lock", Dev(1)}, &out), 0) << out;
    EXPECT_EQ(RunProgram({"flashcp", dir_.file("zImage"), Dev(1)}, &out), 1) << out; // locked: erase refused
    EXPECT_EQ(Flash(0xFFE00000, image.size()), image);
    ASSERT_EQ(RunProgram({"flash_unlock", Dev(1)}, &out), 0) << out;
    EXPECT_EQ(RunProgram({"flashcp", dir_.file("zImage"), Dev(1)}, &out), 0) << out;
    EXPECT_EQ(server_.ReadCounters().at("mtd1").lock_ops, 1u);
}

// The image file keeps the data written at vendor's original address. layout.now records the moved
// address, but Start() reads the fixture's original layout file. So Dev(3) again shows 0x5A at
// 0xFFED0000.
TEST_F(FlashDriver, ImageLastsAcrossRestarts)
{
    ASSERT_EQ(PWrite(Dev(3), Bytes(4, 0x5A), 0), 0);
    QUORMTDGeometry g{0xFFEF0000, kEraseSize};
    ASSERT_EQ(Ioctl(Dev(3), QUOR_MTD_SET_GEOMETRY, &g), 0);
    pid_t pid = server_.Pid();
    ASSERT_TRUE(server_.Stop());
    EXPECT_FALSE(quor::sim::flash::MountLeft(MountDir()));
    EXPECT_FALSE(Alive(pid));
    EXPECT_EQ(Flash(0xFFED0000, 4), Bytes(4, 0x5A));

    // layout.now carries the moved partition into the next start.
    auto now = quor::sim::flash::ReadLayout(server_.StateDir() + "/layout.now");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->devices.at(3).address, 0xFFEF0000u);
    ASSERT_TRUE(Start());
    EXPECT_EQ(PRead(Dev(3), 4, 0), Bytes(4, 0x5A)); // the original layout again, on the kept image
}

// The server must not outlive the process that started it, however that process ends.
TEST_F(FlashDriver, EndsWithItsStarter)
{
    // Each child starts its own server and sends the server's pid back through the pipe. The
    // parent then kills the child. SIGKILL cannot be caught, so the server has to notice its
    // starter's end by itself. The child leaves with _exit so it runs none of the parent's
    // inherited exit handlers.
    ASSERT_TRUE(server_.Stop());
    for (int sig : {SIGTERM, SIGKILL}) {
        int pipeFd[2];
        ASSERT_EQ(pipe(pipeFd), 0);
        pid_t child = fork();
        if (child == 0) {
            close(pipeFd[0]);
            Server s;
            quor::sim::flash::Options o;
            o.image = ImagePath();
            o.layout = dir_.file("layout");
            o.mount = MountDir();
            pid_t serverPid = s.Start(o) ? s.Pid() : -1;
            [[maybe_unused]] ssize_t n = write(pipeFd[1], &serverPid, sizeof serverPid);
            pause();
            _exit(0);
        }
        close(pipeFd[1]);
        pid_t serverPid = -1;
        ASSERT_EQ(read(pipeFd[0], &serverPid, sizeof serverPid), static_cast<ssize_t>(sizeof serverPid));
        close(pipeFd[0]);
        ASSERT_GT(serverPid, 0);
        EXPECT_TRUE(quor::sim::flash::MountLeft(MountDir()));
        kill(child, sig);
        waitpid(child, nullptr, 0);
        EXPECT_TRUE(WaitGone(serverPid, MountDir())) << "signal " << sig;
    }
}

// Only the mount is waited for, since pid -1 skips the process check. Stop's result is ignored
// because the server is already dead.
TEST_F(FlashDriver, KilledServerLeavesNoMount)
{
    // The unmount helper must clear the mount by itself, before Stop() could help.
    ASSERT_EQ(kill(server_.Pid(), SIGKILL), 0);
    EXPECT_TRUE(WaitGone(-1, MountDir()));
    std::string why;
    server_.Stop(&why);
}

// The server is driven only through its command-line interface here. Replies to ctl start with "ok
// ", so substr(3) leaves the JSON. An unknown ctl command exits 1 naming EINVAL, and a missing
// layout file makes start fail.
TEST_F(FlashDriver, CommandLine)
{
    ASSERT_TRUE(server_.Stop());
    const std::string flashd = quor::sim::flash::DefaultServerPath();
    const std::string state = dir_.file("cli.state");
    std::string out;
    ASSERT_EQ(RunProgram({flashd, "--image", ImagePath(), "--layout", dir_.file("layout"), "--mount", MountDir(),
                          "--state", state, "--daemon"},
                         &out),
              0)
        << out;
    EXPECT_TRUE(quor::sim::flash::MountLeft(MountDir()));
    EXPECT_EQ(RunProgram({flashd, "ctl", state, "fault", "fail", "write", "mtd3", "1", "EIO"}, &out), 0) << out;
    EXPECT_EQ(PWrite(Dev(3), Bytes(1, 0), 0), EIO);
    EXPECT_EQ(RunProgram({flashd, "ctl", state, "counters"}, &out), 0);
    ASSERT_EQ(out.rfind("ok {", 0), 0u) << out;
    EXPECT_EQ(nlohmann::json::parse(out.substr(3))["mtd3"]["failed_ops"], 1) << out;
    EXPECT_EQ(RunProgram({flashd, "ctl", state, "nonsense"}, &out), 1);
    EXPECT_THAT(out, HasSubstr("EINVAL"));
    EXPECT_EQ(RunProgram({flashd, "stop", state}, &out), 0) << out;
    EXPECT_FALSE(quor::sim::flash::MountLeft(MountDir()));
    EXPECT_NE(RunProgram({flashd, "--image", ImagePath(), "--layout", "/nonexistent", "--mount", MountDir()}, &out), 0);
}

// The MSys model, reached through the control socket as the supervisor forwards it.
class FlashDriverMSys : public SimFlashTest {
protected:
    // MSys partitions are given by size only, with "-" in place of an address.
    std::string Layout() const override
    {
        return "mode msys\nmtd0 - 0x40000\nmtd1 - 0x100000\nmtd2 - 0x200000\nmtd3 - 0x10000\n"
               "mtd4 - 0x10000\nmtd5 - 0x10000\nmtd6 - 0x10000\nmtd7 - 0x10000\n";
    }
};

// MSys writes replace bytes rather than AND them: 0x12 then 0x34 reads 0x34, where NOR would give
// 0x10. Table entries come in pairs, size then data length, and mtd1's data length is 100 because
// its furthest write ended there.
TEST_F(FlashDriverMSys, TableFormatAndPartition)
{
    const std::string sock = server_.ControlSocket();
    ASSERT_EQ(PWrite(Dev(1), Bytes(100, 0x12), 0), 0);
    ASSERT_EQ(PWrite(Dev(1), Bytes(10, 0x34), 0), 0); // no AND: MSys overwrites
    EXPECT_EQ(PRead(Dev(1), 1, 0)[0], 0x34);
    uint32_t table[16];
    ASSERT_EQ(quor::sim::flash::MSysGetTable(sock, table), 0);
    EXPECT_EQ(table[0], 0x40000u);
    EXPECT_EQ(table[2], 0x100000u);
    EXPECT_EQ(table[3], 100u); // data length: the furthest write

    EXPECT_EQ(quor::sim::flash::MSysFormat(sock, 966), EINVAL);
    ASSERT_EQ(quor::sim::flash::MSysFormat(sock, QUOR_MSYS_UNITS), 0);
    // These counts sum to 968, one unit too many. The next set sums to 967 and is accepted, and
    // each partition then measures count * 16384 bytes.
    uint32_t tooMany[8] = {900, 60, 1, 1, 1, 1, 1, 3};
    EXPECT_EQ(quor::sim::flash::MSysPartition(sock, tooMany), EINVAL);
    uint32_t counts[8] = {900, 60, 1, 1, 1, 1, 1, 2}; // exactly 967
    ASSERT_EQ(quor::sim::flash::MSysPartition(sock, counts), 0);
    ASSERT_EQ(quor::sim::flash::MSysGetTable(sock, table), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table[2 * i], counts[i] * 16384u) << i;
    struct stat st;
    ASSERT_EQ(stat(Dev(7).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2 * 16384);
    EXPECT_EQ(PRead(Dev(1), 1, 0)[0], 0xFF);
    // The refused format of 966 units and the refused partition of 968 units are the two
    // failed_ops.
    EXPECT_EQ(server_.ReadCounters().at("mtd0").msys_ops, 4u); // the refused calls count as failed
    EXPECT_EQ(server_.ReadCounters().at("mtd0").failed_ops, 2u);
}

} // namespace
