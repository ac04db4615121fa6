// Whole updates on a simulated MSys unit: partitions rewritten in place, or the flash
// repartitioned and every partition written, and put back byte for byte when that fails.
#include "support/flash_unit_test.h"
#include "support/sim_unit.h"
#include "support/temp_dir.h"
#include "support/update_package.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace quor::test;

namespace {

const std::string kBuild = QUOR_BUILD_DIR;
const char *const kFiles[8] = {"RedBoot.msys", "zImage",  "rd.bin",         "AllLib.tgz",
                               "vendor",       "quorcfg", "RedBoot Config", "FIS Directory"};

// The partitions as the driver holds them: size and data length, in order.
struct Part {
    uint64_t size = 0, datalen = 0;
    bool operator==(const Part &) const = default;
};

std::vector<Part> Table(const std::string &layout)
{
    std::vector<Part> parts;
    std::istringstream in(layout);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("mtd", 0) != 0)
            continue;
        std::istringstream w(line);
        std::string dev, dash, size, more;
        w >> dev >> dash >> size;
        Part p;
        p.size = std::stoull(size, nullptr, 0);
        while (w >> more)
            if (more.rfind("datalen=", 0) == 0)
                p.datalen = std::stoull(more.substr(8), nullptr, 0);
        parts.push_back(p);
    }
    return parts;
}

class MSysRoute : public FlashUnitTest {
protected:
    void Start(const std::vector<std::pair<std::string, size_t>> &images, const std::vector<std::string> &faults = {})
    {
        unit_ = std::make_unique<SimUnit>("msys");
        ASSERT_TRUE(unit_->Ok()) << unit_->Error();
        pkg_ = std::make_unique<TempDir>();
        pkg_->write("VERSION", ReadHost(kBuild + "/sim/packages/msys-update/VERSION"));
        pkg_->write("hda1.tgz", "archive");
        images_.clear();
        for (const auto &[name, size] : images) {
            images_[name] = Pattern(name, size);
            pkg_->write(name, images_[name]);
        }
        ASSERT_EQ(StageUpdate(*unit_, pkg_->path(), faults), "");
        oldImage_ = unit_->FlashImage();
        oldTable_ = Table(unit_->FlashLayout());
        ASSERT_EQ(oldTable_.size(), 8u);
    }

    SimRun Update(const std::vector<std::string> &args = {})
    {
        SimRun run = RunUpdater(*unit_, args);
        EXPECT_EQ(run.setupError, "");
        newImage_ = unit_->FlashImage();
        newTable_ = Table(unit_->FlashLayout());
        return run;
    }

    // Partition i's bytes in an image laid out by a table.
    static std::string Bytes(const std::string &image, const std::vector<Part> &table, int i)
    {
        uint64_t off = 0;
        for (int j = 0; j < i; ++j)
            off += table[(size_t)j].size;
        return image.substr(off, table[(size_t)i].size);
    }

    int Count(const std::string &text) const
    {
        int n = 0;
        for (const auto &m : unit_->Syslog())
            n += m.text.find(text) != std::string::npos;
        return n;
    }

    // Calls of the supervisor that mention text ("format", "partition").
    std::vector<std::string> DriverCalls(const std::string &text) const
    {
        std::vector<std::string> out;
        for (const auto &c : unit_->KernelCalls())
            for (const std::string &f : c)
                if (f.find(text) != std::string::npos)
                    out.push_back(f);
        return out;
    }

    void ExpectRolledBack(const SimRun &run, int error)
    {
        EXPECT_EQ(run.exitStatus, error);
        EXPECT_TRUE(newImage_ == oldImage_) << "the flash is not the old one";
        ASSERT_EQ(newTable_.size(), 8u);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(newTable_[(size_t)i].size, oldTable_[(size_t)i].size) << i;
        EXPECT_FALSE(unit_->Exists(kPackageDir + "/b@ckup"));
    }

    std::unique_ptr<SimUnit> unit_;
    std::unique_ptr<TempDir> pkg_;
    std::map<std::string, std::string> images_;
    std::string oldImage_, newImage_;
    std::vector<Part> oldTable_, newTable_;
};

TEST_F(MSysRoute, ImagesThatFitChangeOnlyTheirPartitions)
{
    Start({{"zImage", 0x170000}, {"rd.bin", 0x2B8000}});
    SimRun run = Update();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(DriverCalls("format").empty());
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(kFiles[i]);
        std::string now = Bytes(newImage_, newTable_, i), before = Bytes(oldImage_, oldTable_, i);
        if (images_.count(kFiles[i])) {
            const std::string &img = images_[kFiles[i]];
            EXPECT_TRUE(now.substr(0, img.size()) == img);
            EXPECT_TRUE(now.substr(img.size()) == before.substr(img.size()));
        } else {
            EXPECT_TRUE(now == before);
        }
    }
    EXPECT_EQ(Count("skip updating [AllLib.tgz]"), 1);
    EXPECT_EQ(unit_->ReadFile("/volume1/QuorUpgrade.tar.gz"), "archive");
    EXPECT_FALSE(unit_->Exists(kPackageDir + "/b@ckup"));
    // The route marks no normal shutdown.
    EXPECT_FALSE(unit_->Exists("/.NormalShutdown"));
}

TEST_F(MSysRoute, ImagesChangedAfterTheirCheckAreWrittenAsChecked)
{
    // As on the other route: a second process waits for the flash backup (the images were read
    // and checked before it) and then changes the kernel image; reads of the last partition's
    // backup are slowed so that the change lands before the kernel is written.
    for (const char *change : {"truncate -s 753664 zImage", "mv -f other zImage"}) {
        SCOPED_TRACE(change);
        Start({{"zImage", 0x170000}, {"rd.bin", 0x2B8000}}, {"delay read mtd7 200000"});
        ASSERT_TRUE(unit_->WriteFile(kPackageDir + "/other", Pattern("other", 0x170000)));
        const std::string script = "cd " + kPackageDir +
                                   " && (until ls b@ckup/mtd_* >/dev/null 2>&1; do sleep 0.01; done; " + change +
                                   "; touch /tmp/changed) & exec " + kPackageDir + "/updater";
        SimRun run = unit_->Run({"/bin/sh", "-c", script});
        ASSERT_EQ(run.setupError, "");
        newImage_ = unit_->FlashImage();
        newTable_ = Table(unit_->FlashLayout());
        EXPECT_TRUE(unit_->Exists("/tmp/changed")) << "the image was never changed";
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::string &img = images_["zImage"];
        EXPECT_TRUE(Bytes(newImage_, newTable_, 1).substr(0, img.size()) == img) << "the kernel is not the one checked";
    }
}

TEST_F(MSysRoute, OutgrownImageRepartitionsAndWritesEveryPartition)
{
    Start({{"zImage", 0x19F3A0}, {"rd.bin", 0x2B8000}});
    SimRun run = Update();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto format = DriverCalls("format");
    ASSERT_EQ(format.size(), 1u);
    EXPECT_NE(format[0].find("format 967"), std::string::npos);
    auto partition = DriverCalls("partition ");
    ASSERT_EQ(partition.size(), 1u);
    // 104 units for the kernel, 8 taken from the library archive, which has most to spare.
    EXPECT_NE(partition[0].find("partition 16 104 192 623 4 20 4 4"), std::string::npos) << partition[0];
    EXPECT_EQ(Count("Finish updating ["), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(kFiles[i]);
        std::string now = Bytes(newImage_, newTable_, i), before = Bytes(oldImage_, oldTable_, i);
        if (images_.count(kFiles[i])) {
            const std::string &img = images_[kFiles[i]];
            EXPECT_TRUE(now.substr(0, img.size()) == img);
            EXPECT_EQ(newTable_[(size_t)i].datalen, img.size());
        } else {
            // From its backup: the data it held, the rest erased, its data length kept.
            size_t len = oldTable_[(size_t)i].datalen;
            EXPECT_TRUE(now.substr(0, len) == before.substr(0, len));
            EXPECT_EQ(now.find_first_not_of('\xFF', len), std::string::npos);
            EXPECT_EQ(newTable_[(size_t)i].datalen, len);
        }
    }
}

TEST_F(MSysRoute, GroupUpdateNeedingARepartitionRefusesWithoutEveryImage)
{
    Start({{"zImage", 0x19F3A0}, {"rd.bin", 0x2B8000}});
    SimRun run = Update({"-g"});
    EXPECT_EQ(run.exitStatus, 20);
    EXPECT_TRUE(newImage_ == oldImage_);
    EXPECT_TRUE(DriverCalls("format").empty());
    EXPECT_EQ(Count("failed to update. [RedBoot.msys] does not exist"), 1);
}

TEST_F(MSysRoute, TotalOf967UnitsIsAcceptedAnd968Refused)
{
    // The partitions not in the package need 12 + 1 + 2 + 1 + 0 units.
    Start({{"zImage", 96 * 16384}, {"rd.bin", 192 * 16384}, {"AllLib.tgz", 663 * 16384}});
    SimRun run = Update();
    EXPECT_EQ(Count("exceeds flash size limit"), 0);
    // Every unit is taken, so the library archive finds no movable partition to give it any.
    EXPECT_EQ(run.exitStatus, 20);
    EXPECT_EQ(Count("negative balance"), 1);
    EXPECT_TRUE(newImage_ == oldImage_);

    Start({{"zImage", 96 * 16384}, {"rd.bin", 192 * 16384}, {"AllLib.tgz", 663 * 16384 + 1}});
    run = Update();
    EXPECT_EQ(run.exitStatus, 19);
    EXPECT_EQ(Count("the binary size exceeds flash size limit(total = 968 blocks)"), 1);
    EXPECT_TRUE(newImage_ == oldImage_);
}

TEST_F(MSysRoute, FailedWriteAfterARepartitionRollsBackByteForByte)
{
    // The third partition's first write fails: the flash was already repartitioned and two
    // partitions written.
    Start({{"zImage", 0x19F3A0}, {"rd.bin", 0x2B8000}}, {"fail write mtd2 1 EIO"});
    SimRun run = Update();
    ExpectRolledBack(run, 20);
    EXPECT_EQ(DriverCalls("format").size(), 2u) << "formatted for the update, then back";
    // Data lengths are back too: each partition got exactly its old data.
    EXPECT_EQ(newTable_, oldTable_);
    // The archive is staged even so.
    EXPECT_EQ(unit_->ReadFile("/volume1/QuorUpgrade.tar.gz"), "archive");
}

TEST_F(MSysRoute, RollbackThatFailsKeepsTheBackup)
{
    // Every write to the RAM disk's partition fails, those of the rollback too: the backup is
    // the only copy of the old images left and stays.
    Start({{"zImage", 0x19F3A0}, {"rd.bin", 0x2B8000}}, {"fail write mtd2 1 EIO 0"});
    SimRun run = Update();
    EXPECT_EQ(run.exitStatus, 20);
    EXPECT_EQ(Count("UPDTRollBack() fail"), 1);
    EXPECT_TRUE(unit_->Exists(kPackageDir + "/b@ckup/mtd_rd.gz"));
    EXPECT_EQ(Count("keep the old images"), 1);
    // The other partitions are back all the same.
    for (int i : {0, 1, 3, 4, 5, 6, 7})
        EXPECT_TRUE(Bytes(newImage_, newTable_, i) == Bytes(oldImage_, oldTable_, i)) << i;
}

TEST_F(MSysRoute, FailedFormatIsPutBackAsWell)
{
    Start({{"zImage", 0x19F3A0}}, {"fail msys-partition mtd0 1 EPERM"});
    ExpectRolledBack(Update(), 20);
    EXPECT_EQ(newTable_, oldTable_);
}

} // namespace
