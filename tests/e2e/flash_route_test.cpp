// Whole updates on simulated units of the normal and junior classes: after every run the flash
// image must say, byte for byte, what its FIS directory says.
#include "support/fis_directory.h"
#include "support/flash_unit_test.h"
#include "support/sim_unit.h"
#include "support/temp_dir.h"
#include "support/update_package.h"
#include "sim/flash/flash_client.h"
#include "updater/plan/patch_plan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace quor::test;

namespace {

const std::string kBuild = QUOR_BUILD_DIR;

struct Window {
    uint64_t address = 0, size = 0;
    bool operator==(const Window &) const = default;
};

struct Layout {
    uint64_t base = 0;
    std::map<int, Window> devices;
};

Layout ParseLayout(const std::string &text)
{
    Layout l;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string key, a, b;
        w >> key >> a >> b;
        if (key == "base")
            l.base = std::stoull(a, nullptr, 0);
        else if (key.rfind("mtd", 0) == 0 && !b.empty())
            l.devices[std::stoi(key.substr(3))] = {std::stoull(a, nullptr, 0), std::stoull(b, nullptr, 0)};
    }
    return l;
}

// The FIS directory as the flash holds it in the window of the directory's device.
std::vector<FisEntry> Directory(const std::string &image, const Layout &layout, int fisDevice)
{
    const Window &w = layout.devices.at(fisDevice);
    uint64_t off = w.address - layout.base;
    return FisDirectory(image, off, off + w.size);
}

// A unit of one class with the update program unpacked beside the package.
class FlashRoute : public FlashUnitTest {
protected:
    bool Junior() const { return profile_.rfind("junior", 0) == 0; }
    int FisDevice() const { return Junior() ? 5 : 7; }
    const UPDT_PART_DEVICE *Devices() const { return Junior() ? gPartDeviceJunior : gPartDeviceNormal; }
    int DeviceOf(const std::string &partition) const
    {
        for (const UPDT_PART_DEVICE *d = Devices(); d->szPartName; ++d)
            if (partition == d->szPartName)
                return d->szDevice[8] - '0';
        return -1;
    }

    // A fresh unit of the profile with a package of these images (name, size); faults are the
    // flash driver's control lines armed for the run.
    void Start(const std::string &profile, const std::vector<std::pair<std::string, size_t>> &images,
               const std::vector<std::string> &faults = {}, const std::vector<std::string> &settings = {})
    {
        profile_ = profile;
        unit_ = std::make_unique<SimUnit>(profile, settings);
        ASSERT_TRUE(unit_->Ok()) << unit_->Error();
        std::string version = profile.rfind("junior", 0) == 0 ? "junior-update" : "normal-update";
        pkg_ = std::make_unique<TempDir>();
        std::string versionText = ReadHost(kBuild + "/sim/packages/" + version + "/VERSION");
        for (const std::string &kv : settings)
            if (kv.rfind("model=", 0) == 0) {
                size_t at = versionText.find("unique=\"");
                size_t end = versionText.find('"', at + 8);
                versionText.replace(at + 8, end - at - 8, kv.substr(6));
            }
        pkg_->write("VERSION", versionText);
        images_.clear();
        for (const auto &[name, size] : images) {
            images_[name] = Pattern(name + "/" + std::to_string(size), size);
            pkg_->write(name, images_[name]);
        }
        ASSERT_EQ(StageUpdate(*unit_, pkg_->path(), faults), "");
        oldImage_ = unit_->FlashImage();
        oldLayout_ = ParseLayout(unit_->FlashLayout());
        oldDir_ = Directory(oldImage_, oldLayout_, FisDevice());
    }

    SimRun Update(const std::vector<std::string> &args = {})
    {
        SimRun run = RunUpdater(*unit_, args);
        EXPECT_EQ(run.setupError, "");
        newImage_ = unit_->FlashImage();
        newLayout_ = ParseLayout(unit_->FlashLayout());
        newDir_ = Directory(newImage_, newLayout_, FisDevice());
        return run;
    }

    std::string OldBytes(const FisEntry &e, size_t n) const { return oldImage_.substr(e.base - oldLayout_.base, n); }
    std::string NewBytes(const FisEntry &e, size_t n) const { return newImage_.substr(e.base - newLayout_.base, n); }

    // Every directory entry matches the driver's window of its device, holds the package's
    // image (then erased flash) or, for partitions not in the package, the data it held
    // before; and no byte outside the partitions changed.
    void ExpectFlashMatchesDirectory()
    {
        ASSERT_EQ(newDir_.size(), oldDir_.size());
        std::vector<bool> covered(newImage_.size(), false);
        for (const FisEntry &e : newDir_) {
            SCOPED_TRACE(e.name);
            int dev = DeviceOf(e.name);
            ASSERT_GE(dev, 0);
            const Window &w = newLayout_.devices.at(dev);
            EXPECT_EQ(w.address, e.base);
            EXPECT_EQ(w.size, e.size);
            const FisEntry *before = FindFisEntry(oldDir_, e.name);
            ASSERT_NE(before, nullptr);
            std::string file;
            for (const UPDT_PATCH_INFO *row = Junior() ? gPatchInfoJunior : gPatchInfoNormal; row->szPartName; ++row)
                if (e.name == row->szPartName && images_.count(row->szFileName))
                    file = row->szFileName;
            if (e.name == "FIS Directory") {
                // Only the entries the update changed differ, and the driver rewrote them.
            } else if (!file.empty()) {
                const std::string &image = images_[file];
                EXPECT_EQ(e.datalen, image.size());
                EXPECT_TRUE(NewBytes(e, image.size()) == image) << "image not at its place";
                EXPECT_EQ(NewBytes(e, e.size).substr(image.size()), std::string(e.size - image.size(), '\xFF'));
            } else if (e.base == before->base && e.size == before->size) {
                EXPECT_TRUE(NewBytes(e, e.size) == OldBytes(*before, before->size)) << "untouched partition changed";
            } else {
                // Moved without a new image: its data came along from the backup.
                EXPECT_EQ(e.datalen, before->datalen);
                size_t keep = std::min(e.size, before->size);
                EXPECT_TRUE(NewBytes(e, keep) == OldBytes(*before, keep)) << "moved partition lost its data";
            }
            for (uint64_t i = e.base - newLayout_.base; i < e.base - newLayout_.base + e.size; ++i)
                covered[i] = true;
        }
        size_t strays = 0;
        for (size_t i = 0; i < newImage_.size(); ++i)
            strays += !covered[i] && newImage_[i] != oldImage_[i];
        EXPECT_EQ(strays, 0u) << "bytes outside every partition changed";
    }

    void ExpectOldFlash(const SimRun &run, int error)
    {
        EXPECT_EQ(run.exitStatus, error);
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back(), std::make_pair('P', -error));
        EXPECT_TRUE(newImage_ == oldImage_) << "the flash is not the old one";
        EXPECT_FALSE(unit_->Exists(kPackageDir + "/b@ckup"));
    }

    void ExpectCompleted(const SimRun &run)
    {
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back(), std::make_pair('R', 0));
        EXPECT_FALSE(unit_->Exists(kPackageDir + "/b@ckup"));
        ExpectFlashMatchesDirectory();
    }

    int Count(const std::string &text) const
    {
        int n = 0;
        for (const auto &m : unit_->Syslog())
            n += m.text.find(text) != std::string::npos;
        return n;
    }

    // The place among the reads of a device of the first read-back chunk of its rewrite, as
    // the driver counts reads for a fault: every read of the device before its first erase
    // (the backup) comes first.
    int FirstReadBack(const std::string &dev) const
    {
        std::istringstream in(ReadHost(unit_->StateDir() + "/flash/server/journal.jsonl"));
        int reads = 0;
        for (std::string line; std::getline(in, line);) {
            auto e = quor::sim::flash::ParseEvent(line);
            if (e["dev"] != dev)
                continue;
            if (e["op"] == "erase")
                return reads + 1;
            reads += e["op"] == "read";
        }
        return -1;
    }

    // Flips in three consecutive read-back chunks from the nth read of a device on: each
    // attempt stops at its first differing chunk, so all three verifies fail and the update
    // rolls back.
    static std::vector<std::string> ThreeFailedVerifies(const std::string &dev, int nth)
    {
        std::vector<std::string> faults;
        for (int k : {1, 3, 5})
            faults.push_back("flip " + dev + " " + std::to_string(nth + k) + " 5000 1 1");
        return faults;
    }

    // A unit whose update rolls back after the kernel was written (the RAM disk fails three
    // verifies), and whose rollback's first erase of the kernel partition meets the fault
    // "fail erase mtd1 <n> <eraseFault>"; the places are learnt from a clean run first.
    void StartRollbackWithEraseFault(const std::string &eraseFault)
    {
        const std::vector<std::pair<std::string, size_t>> images = {{"zImage", 0x170000}, {"rd.bin", 0x2B8000}};
        Start("normal", images);
        Update();
        int nth = FirstReadBack("mtd2");
        ASSERT_GT(nth, 0);
        int rollbackErase = Erases("mtd1") + 1;
        ASSERT_GT(rollbackErase, 1);
        std::vector<std::string> faults = ThreeFailedVerifies("mtd2", nth);
        faults.push_back("fail erase mtd1 " + std::to_string(rollbackErase) + " " + eraseFault);
        Start("normal", images, faults);
    }

    // The erase calls the last run made on a device: a rewrite erases the blocks without image
    // data in a call of their own before the others.
    int Erases(const std::string &dev) const
    {
        std::istringstream in(ReadHost(unit_->StateDir() + "/flash/server/journal.jsonl"));
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            auto e = quor::sim::flash::ParseEvent(line);
            n += e["dev"] == dev && e["op"] == "erase";
        }
        return n;
    }

    std::string profile_;
    std::unique_ptr<SimUnit> unit_;
    std::unique_ptr<TempDir> pkg_;
    std::map<std::string, std::string> images_;
    std::string oldImage_, newImage_;
    Layout oldLayout_, newLayout_;
    std::vector<FisEntry> oldDir_, newDir_;
};

TEST_F(FlashRoute, ImagesThatFitChangeOnlyTheirPartitions)
{
    // Normal: 8 entries, backup progress 30 to 65.
    // The launcher samples the progress file when told it changed, so a record overwritten at
    // once can be missed on a busy host: the backups of the small partitions are slowed down,
    // and so are the kernel's writes, since the backup's own 65 is followed at once by the
    // rewrite's 60 and the 65 seen is the rewrite's.
    Start("normal", {{"zImage", 0x170000}, {"rd.bin", 0x2B8000}, {"AllLib.tgz", 0x1F0000}},
          {"delay read mtd4 3000", "delay read mtd5 1000", "delay read mtd6 3000", "delay read mtd7 3000",
           "delay write mtd1 1500"});
    SimRun run = Update();
    ExpectCompleted(run);
    std::vector<int> backup;
    for (const auto &[stage, value] : run.progress)
        if (stage == 'P' && value >= 30 && value <= 65 && value % 5 == 0 && (backup.empty() || value > backup.back()))
            backup.push_back(value);
    EXPECT_EQ(backup, (std::vector<int>{30, 35, 40, 45, 50, 55, 60, 65}));
    for (const char *part : {"RedBoot", "vendor", "quorcfg", "RedBoot Config"})
        EXPECT_EQ(Count(std::string("skip updating [") + part + "]"), 1) << part;
    EXPECT_EQ(newLayout_.devices, oldLayout_.devices) << "nothing moved";
}

TEST_F(FlashRoute, JuniorImagesThatFit)
{
    Start("junior", {{"zImage", 0x130000}, {"rd.bin", 0x220000}});
    ExpectCompleted(Update());
    EXPECT_EQ(Count("Try to Erase MTD Partition("), 2);
}

TEST_F(FlashRoute, PackageWithoutTheLibraryArchiveKeepsIt)
{
    Start("normal", {{"zImage", 0x170000}, {"rd.bin", 0x2B8000}});
    ExpectCompleted(Update());
    EXPECT_EQ(Count("file [AllLib.tgz] not included in the patch package"), 1);
    EXPECT_EQ(Count("skip updating [AllLib.tgz]"), 1);
}

TEST_F(FlashRoute, OutgrownKernelTakesBlocksAndMovesThePartitionsAfterIt)
{
    // 26 blocks for 24: the library archive has most to spare and gives both; the RAM disk
    // between them moves up.
    Start("normal", {{"zImage", 0x19F3A0}, {"rd.bin", 0x2B8000}, {"AllLib.tgz", 0x1F0000}});
    ExpectCompleted(Update());
    const FisEntry *kernel = FindFisEntry(newDir_, "zImage");
    const FisEntry *rd = FindFisEntry(newDir_, "rd.gz");
    const FisEntry *lib = FindFisEntry(newDir_, "AllLib.tgz");
    ASSERT_TRUE(kernel && rd && lib);
    EXPECT_EQ(kernel->size, 0x1A0000u);
    EXPECT_EQ(rd->base, FindFisEntry(oldDir_, "rd.gz")->base + 0x20000);
    EXPECT_EQ(lib->base, FindFisEntry(oldDir_, "AllLib.tgz")->base + 0x20000);
    EXPECT_EQ(lib->size, FindFisEntry(oldDir_, "AllLib.tgz")->size - 0x20000);
}

TEST_F(FlashRoute, MovedPartitionsWithoutImagesComeFromTheirBackups)
{
    // Only the kernel in the package: the RAM disk and the library archive move with their old
    // data. A group update has no backup to take it from and refuses before erasing anything.
    Start("normal", {{"zImage", 0x19F3A0}});
    ExpectCompleted(Update());
    EXPECT_NE(FindFisEntry(newDir_, "rd.gz")->base, FindFisEntry(oldDir_, "rd.gz")->base);

    Start("normal", {{"zImage", 0x19F3A0}});
    SimRun run = Update({"-g"});
    EXPECT_EQ(run.exitStatus, 20);
    EXPECT_TRUE(newImage_ == oldImage_);
    EXPECT_EQ(Count("Try to Erase"), 0);
    EXPECT_EQ(Count("failed to update. [rd.bin] does not exist"), 1);
}

TEST_F(FlashRoute, JuniorKernelGrowsIntoTheRamDisk)
{
    // The boot loader sits below the program area but counts in its total: the RAM disk image
    // must shrink for the kernel's block to fit.
    Start("junior", {{"zImage", 0x150000}, {"rd.bin", 0x200000}});
    ExpectCompleted(Update());
    EXPECT_EQ(FindFisEntry(newDir_, "zImage")->size, 0x150000u);
    EXPECT_EQ(FindFisEntry(newDir_, "rd.gz")->base, FindFisEntry(oldDir_, "rd.gz")->base + 0x10000);
    EXPECT_EQ(FindFisEntry(newDir_, "rd.gz")->size, FindFisEntry(oldDir_, "rd.gz")->size - 0x10000);
}

TEST_F(FlashRoute, ImagesOfExactlyKBlocksAndOneByteMore)
{
    Start("normal", {{"zImage", 0x180000}}); // exactly the 24 blocks of the partition
    ExpectCompleted(Update());
    EXPECT_EQ(newLayout_.devices, oldLayout_.devices);

    Start("normal", {{"zImage", 0x180001}}); // 25 blocks
    ExpectCompleted(Update());
    EXPECT_EQ(FindFisEntry(newDir_, "zImage")->size, 0x190000u);
    EXPECT_EQ(Count("NEED RESIZE THE PARTITION"), 1);
}

TEST_F(FlashRoute, NegativeBalanceFailsBeforeTheFlashIsTouched)
{
    // 18 blocks more than the kernel partition; the movable partitions have 17 to spare.
    Start("normal", {{"zImage", 42 * 0x10000}, {"rd.bin", 0x2B8000}});
    SimRun run = Update();
    ExpectOldFlash(run, 20);
    EXPECT_EQ(Count("negative balance"), 1);
    EXPECT_EQ(Count("Try to Erase"), 0);
}

TEST_F(FlashRoute, RepairShapedDirectoriesRefuseAGrownKernel)
{
    // The kernel ends where "vendor" begins: a grown kernel would be written over it.
    Start("normal-repair", {{"zImage", 0x19F3A0}});
    ExpectOldFlash(Update(), 20);
    EXPECT_EQ(Count("overlaps [vendor]"), 1);

    Start("junior-repair", {{"zImage", 0xD0001}, {"rd.bin", 0x90000}});
    ExpectOldFlash(Update(), 20);
    EXPECT_EQ(Count("overlaps [vendor]"), 1);
    EXPECT_EQ(Count("Try to Erase"), 0);
}

TEST_F(FlashRoute, OlderUnitGetsItsDirectoryRepairedBeforeTheUpdate)
{
    // Build 284 of this junior model carries a damaged directory: the run writes the built-in
    // one (memory base = flash base in every entry) before it reads the directory.
    Start("junior-repair", {{"zImage", 0xC0000}}, {}, {"model=quorvane_powerpc_q90r+_1hd", "buildnumber=284"});
    ExpectCompleted(Update());
    const Window &fis = newLayout_.devices.at(5);
    size_t off = fis.address - newLayout_.base;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(FisWord(newImage_, off + i * 256 + 20), FisWord(newImage_, off + i * 256 + 16)) << i;
    EXPECT_EQ(FindFisEntry(newDir_, "zImage")->datalen, 0xC0000u);
}

TEST_F(FlashRoute, VerifyMismatchOnceThenSuccess)
{
    Start("normal", {{"zImage", 0x170000}});
    Update();
    int nth = FirstReadBack("mtd1");
    ASSERT_GT(nth, 0);

    Start("normal", {{"zImage", 0x170000}}, {"flip mtd1 " + std::to_string(nth) + " 100 2"});
    ExpectCompleted(Update());
    EXPECT_EQ(Count("Try to Erase MTD Partition(/dev/mtd1)"), 2);
    EXPECT_EQ(Count("error at offset 0x0"), 1);
}

TEST_F(FlashRoute, ThreeFailedVerifiesRollBack)
{
    Start("normal", {{"zImage", 0x170000}, {"rd.bin", 0x2B8000}});
    Update();
    int nth = FirstReadBack("mtd2");
    ASSERT_GT(nth, 0);

    // Each attempt stops at its first differing chunk: three consecutive reads are flipped.
    // The second chunk of each, so the reported offset is that chunk's first byte.
    Start("normal", {{"zImage", 0x170000}, {"rd.bin", 0x2B8000}}, ThreeFailedVerifies("mtd2", nth));
    SimRun run = Update();
    ExpectOldFlash(run, 20);
    EXPECT_EQ(Count("Try to Erase MTD Partition(/dev/mtd2)"), 3);
    EXPECT_EQ(Count("Try to Update [/dev/mtd2] 3 counts failed"), 1);
    EXPECT_EQ(Count("error at offset 0x2000"), 3);
}

TEST_F(FlashRoute, PackagesThatCannotBeWrittenAsTheyAreAreRefusedBeforeTheBackup)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, size_t>> images;
        void (*plant)(const std::string &packageDir); // host path of the unit's package directory
        const char *log;
    } cases[] = {
        // Its attempts would fail only after erasing the kernel, three times.
        {"empty image", {{"zImage", 0}}, nullptr, "image [zImage] of the package has 0 bytes"},
        // Written last, it would replace the entries the run had just updated.
        {"image of the directory",
         {{"zImage", 0x170000}, {"FIS Directory", 0x10000}},
         nullptr,
         "refuse image [FIS Directory]: the run writes the FIS directory itself"},
        {"system archive as a link",
         {{"zImage", 0x170000}},
         [](const std::string &dir) { ASSERT_EQ(symlink("/etc/shadow", (dir + "/hda1.tgz").c_str()), 0); },
         "image [hda1.tgz] of the package is not a regular file"},
        // Refused by its size, before a byte of it is read or hashed.
        {"sparse image larger than the flash",
         {{"zImage", 0x170000}},
         [](const std::string &dir) {
             ASSERT_EQ(truncate((dir + "/zImage").c_str(), 16ll << 30), 0);
             std::ofstream(dir + "/SHA256SUMS") << std::string(64, '0') << " *zImage\n";
         },
         "image [zImage] of the package has 17179869184 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start("normal", c.images);
        if (c.plant)
            c.plant(unit_->HostPath(kPackageDir));
        SimRun run = Update();
        ExpectOldFlash(run, 19);
        EXPECT_EQ(Count(c.log), 1);
        EXPECT_EQ(Count("Try to Erase"), 0);
        EXPECT_EQ(Count("digest"), 0);
        EXPECT_FALSE(unit_->Exists("/volume1/QuorUpgrade.tar.gz"));
    }
}

TEST_F(FlashRoute, ImagesChangedAfterTheirCheckAreWrittenAsChecked)
{
    // A second process in the unit waits for the flash backup to begin (the images were checked
    // before it; the settings snapshot in "b@ckup" comes earlier) and then changes the kernel
    // image in the package directory; the kernel's erase is slowed down so that the change lands
    // before its first write. The flash must hold the bytes that were checked, whatever the file
    // says by then.
    struct Case {
        const char *what;
        const char *change;
    } cases[] = {
        {"truncated to half", "truncate -s 753664 zImage"},
        {"another file renamed over it", "mv -f other zImage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start("normal", {{"zImage", 0x170000}, {"rd.bin", 0x2B8000}}, {"delay erase mtd1 200000"});
        ASSERT_TRUE(unit_->WriteFile(kPackageDir + "/other", Pattern("other", 0x170000)));
        std::string script = "cd " + kPackageDir + " && (until ls b@ckup/mtd_* >/dev/null 2>&1; do sleep 0.01; done; " +
                             c.change + "; touch /tmp/changed) & exec " + kPackageDir + "/updater";
        SimRun run = unit_->Run({"/bin/sh", "-c", script});
        ASSERT_EQ(run.setupError, "");
        newImage_ = unit_->FlashImage();
        newLayout_ = ParseLayout(unit_->FlashLayout());
        newDir_ = Directory(newImage_, newLayout_, FisDevice());
        EXPECT_TRUE(unit_->Exists("/tmp/changed")) << "the image was never changed";
        ExpectCompleted(run);
    }
}

TEST_F(FlashRoute, DirectoryNamingAPartitionTwiceIsRefused)
{
    Start("normal", {{"zImage", 0x170000}});
    // Rename the directory's "vendor" entry to "zImage".
    std::string image = oldImage_;
    const Window &fis = oldLayout_.devices.at(7);
    for (uint64_t off = fis.address - oldLayout_.base; (unsigned char)image[off] != 0xFF; off += 256)
        if (image.compare(off, 7, std::string("vendor\0", 7)) == 0)
            image.replace(off, 7, std::string("zImage\0", 7));
    std::ofstream(unit_->StateDir() + "/flash/flash.img", std::ios::binary | std::ios::trunc) << image;
    oldImage_ = image;
    SimRun run = Update();
    EXPECT_EQ(run.exitStatus, 18);
    EXPECT_TRUE(newImage_ == oldImage_);
    EXPECT_EQ(Count("listed twice"), 1);
}

TEST_F(FlashRoute, GrownBootLoaderKeepsItsStartAndPushesTheRestUp)
{
    // The boot loader sits directly below the kernel: one block more for it moves the kernel,
    // the RAM disk and the library archive up by one block; the archive, with most to spare,
    // gives the block from its end.
    const std::vector<std::pair<std::string, size_t>> images = {
        {"RedBoot.msys", 0x50000}, {"zImage", 0x170000}, {"rd.bin", 0x2B8000}, {"AllLib.tgz", 0x1F0000}};
    Start("normal", images);
    ExpectCompleted(Update());
    const FisEntry *boot = FindFisEntry(newDir_, "RedBoot");
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->base, FindFisEntry(oldDir_, "RedBoot")->base);
    EXPECT_EQ(boot->size, 0x50000u);
    for (const char *part : {"zImage", "rd.gz", "AllLib.tgz"})
        EXPECT_EQ(FindFisEntry(newDir_, part)->base, FindFisEntry(oldDir_, part)->base + 0x10000) << part;
    EXPECT_EQ(FindFisEntry(newDir_, "AllLib.tgz")->size, FindFisEntry(oldDir_, "AllLib.tgz")->size - 0x10000);
    for (const char *part : {"vendor", "quorcfg", "RedBoot Config", "FIS Directory"})
        EXPECT_EQ(FindFisEntry(newDir_, part)->base, FindFisEntry(oldDir_, part)->base) << part;

    // With "RedBoot Config" directly above the boot loader the same growth would cover it: the
    // layout is refused before anything is erased.
    Start("normal-bootcfg", images);
    ExpectOldFlash(Update(), 20);
    EXPECT_EQ(Count("overlaps [RedBoot Config]"), 1);
    EXPECT_EQ(Count("Try to Erase"), 0);
}

TEST_F(FlashRoute, RollbackRetriesATransientEraseFailure)
{
    // The RAM disk fails three verifies after the kernel was written; the rollback's first
    // erase of the kernel partition fails once. It tries again and the whole old flash is back.
    ASSERT_NO_FATAL_FAILURE(StartRollbackWithEraseFault("EIO"));
    ExpectOldFlash(Update(), 20);
    EXPECT_EQ(Count("QUORMTDErasePartition(/dev/mtd1)..."), 2);
}

TEST_F(FlashRoute, RollbackGoesOnPastAPartitionItCannotRestore)
{
    // Every erase of the kernel partition after the update's own fails: the kernel partition
    // stays as the update left it, the RAM disk after it still gets its old bytes back.
    ASSERT_NO_FATAL_FAILURE(StartRollbackWithEraseFault("EIO 0"));
    SimRun run = Update();
    EXPECT_EQ(run.exitStatus, 20);
    EXPECT_EQ(Count("QUORMTDErasePartition(/dev/mtd1)..."), 3);
    EXPECT_GE(Count("QUORMTDErasePartition(/dev/mtd2)..."), 1);
    const FisEntry *rd = FindFisEntry(oldDir_, "rd.gz");
    ASSERT_NE(rd, nullptr);
    EXPECT_TRUE(NewBytes(*rd, rd->size) == OldBytes(*rd, rd->size)) << "the RAM disk is not the old one";
}

TEST_F(FlashRoute, ImageLargerThanAFixedPartitionIsRefusedBeforeTheFirstErase)
{
    // "vendor" cannot grow: its two-block image is refused while planning the sources, so no
    // partition was changed and the rollback has nothing to do.
    Start("normal", {{"zImage", 0x170000}, {"vendor", 0x20000}});
    ExpectOldFlash(Update(), 20);
    EXPECT_EQ(Count("partition [vendor] has 65536"), 1);
    EXPECT_EQ(Count("Try to Erase"), 0);
    EXPECT_EQ(Count("nothing to recover"), 1);
}

} // namespace

namespace {

// Sets a big-endian word of the named entry in the directory as the flash holds it.
void SetEntryWord(std::string &image, uint64_t dirOff, const std::string &name, int field, uint32_t value)
{
    for (uint64_t off = dirOff; (unsigned char)image[off] != 0xFF; off += 256)
        if (image.compare(off, name.size() + 1, std::string(name.c_str(), name.size() + 1)) == 0)
            for (int i = 0; i < 4; ++i)
                image[off + field + i] = (char)(value >> (24 - 8 * i));
}

TEST_F(FlashRoute, HostileDirectoriesAreRefusedBeforeTheBackup)
{
    // The images fit their partitions, so the layout is never checked: only the directory
    // check stands between these entries and the erase.
    struct Case {
        const char *what, *entry;
        int field; // 16 base, 24 size, 32 data length
        uint32_t value;
        const char *log;
    } cases[] = {
        {"kernel over the boot loader", "zImage", 16, 0xFF800000, "overlap"},
        {"size that wraps 32 bits", "vendor", 24, 0xFFFF0000, "wraps the address space"},
        {"entry below the flash", "vendor", 16, 0xFF000000, "lies outside the flash"},
        {"entry across erase blocks", "vendor", 16, 0xFFF80100, "is not aligned"},
        // Without its image the boot loader would need 8 blocks of its 4: grown, erased, rewritten.
        {"boot loader data longer than its partition", "RedBoot", 32, 0x80000,
         "partition [RedBoot] holds 0x00080000 bytes of data in 0x00040000 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start("normal", {{"zImage", 0x170000}, {"vendor", 0x2A0}});
        std::string image = oldImage_;
        SetEntryWord(image, oldLayout_.devices.at(7).address - oldLayout_.base, c.entry, c.field, c.value);
        std::ofstream(unit_->StateDir() + "/flash/flash.img", std::ios::binary | std::ios::trunc) << image;
        oldImage_ = image;
        SimRun run = Update();
        EXPECT_EQ(run.exitStatus, 18);
        EXPECT_TRUE(newImage_ == oldImage_) << "the flash changed";
        EXPECT_FALSE(unit_->Exists(kPackageDir + "/b@ckup"));
        EXPECT_EQ(Count(c.log), 1);
        EXPECT_EQ(Count("Try to Erase"), 0);
    }
}

TEST_F(FlashRoute, ImagesThatAreNotRegularFilesAreRefusedBeforeTheBackup)
{
    // The link points at a file of the unit's own: its bytes must never reach the flash.
    struct Case {
        const char *what;
        void (*plant)(const std::string &hostPath);
    } cases[] = {
        {"link", [](const std::string &p) { ASSERT_EQ(symlink("/etc/shadow", p.c_str()), 0); }},
        {"directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start("normal", {{"rd.bin", 0x200000}, {"zImage", 0x170000}});
        std::string path = unit_->HostPath(kPackageDir + "/zImage");
        ASSERT_EQ(unlink(path.c_str()), 0);
        c.plant(path);
        SimRun run = Update();
        EXPECT_EQ(run.exitStatus, 19);
        EXPECT_TRUE(newImage_ == oldImage_) << "the flash changed";
        EXPECT_FALSE(unit_->Exists(kPackageDir + "/b@ckup"));
        EXPECT_EQ(Count("image [zImage] of the package is not a regular file"), 1);
    }
}

} // namespace
