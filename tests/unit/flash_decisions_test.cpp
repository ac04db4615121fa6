// The rewrite's decisions (retry after a failed read-back, rollback after three failures, a
// moved partition written from its backup) on the simulator's flash model, in this process:
// the MTD layer is the one of support/mtd_on_model.h. The progress file is a fixed path, so
// each case runs in a private /tmp.
#include "support/mtd_on_model.h"
#include "support/private_ns.h"
#include "support/temp_dir.h"
#include "updater/flash/flash_patch.h"
#include "updater/plan/patch_plan.h"
#include "updater/run/run_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quor::sim::flash::FlashModel;
using quor::sim::flash::Layout;
using quor::test::TempDir;

// The normal unit of the simulator's profile: 8 MiB, 64 KiB blocks, the directory last.
constexpr const char *kLayout = "mode redboot\nbase 0xFF800000\nsize 0x800000\nerasesize 0x10000\n"
                                "mtd0 0xFF800000 0x40000 locked\nmtd1 0xFF840000 0x180000\n"
                                "mtd2 0xFF9C0000 0x300000\nmtd3 0xFFCC0000 0x2C0000\n"
                                "mtd4 0xFFF80000 0x10000\nmtd5 0xFFF90000 0x50000\n"
                                "mtd6 0xFFFE0000 0x10000\nmtd7 0xFFFF0000 0x10000 locked\n";

struct Part {
    const char *name;
    uint32_t base, size, datalen;
};
constexpr Part kParts[] = {
    {"RedBoot", 0xFF800000, 0x40000, 0x2E9C4},       {"zImage", 0xFF840000, 0x180000, 0x16D2A8},
    {"rd.gz", 0xFF9C0000, 0x300000, 0x2B61F0},       {"AllLib.tgz", 0xFFCC0000, 0x2C0000, 0x1E8C40},
    {"vendor", 0xFFF80000, 0x10000, 0x2A0},          {"quorcfg", 0xFFF90000, 0x50000, 0x41F0},
    {"RedBoot Config", 0xFFFE0000, 0x10000, 0x1000}, {"FIS Directory", 0xFFFF0000, 0x10000, 0x10000},
};

std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7919) >> 3);
    return s;
}

// One unit: the model over an image in a temporary directory, its old images written and its
// directory in place, and an update directory the run has entered.
class Unit {
public:
    Unit()
    {
        std::string error;
        auto layout = Layout::Parse(kLayout, &error);
        EXPECT_TRUE(layout) << error;
        EXPECT_TRUE(model_.Open(dir_.file("flash.img"), *layout, dir_.path(), &error)) << error;
        quor::test::UseFlashModel(&model_);
        std::vector<unsigned char> fis(QUOR_FIS_ENTRY_SIZE * std::size(kParts), 0);
        for (size_t i = 0; i < std::size(kParts); ++i) {
            const Part &p = kParts[i];
            QUORFISEntry e{};
            std::memcpy(e.szName, p.name, std::strlen(p.name));
            e.ulFlashBase = p.base;
            e.ulSize = p.size;
            e.ulDataLength = p.datalen;
            QUORFISEntryEncode(&e, fis.data() + i * QUOR_FIS_ENTRY_SIZE);
            int dev = static_cast<int>(i);
            EXPECT_EQ(model_.Lock(dev, 0, p.size, false), 0);
            std::string data = dev == 7 ? std::string(fis.begin(), fis.end()) : Pattern(p.datalen, dev);
            EXPECT_EQ(model_.Write(dev, 0, reinterpret_cast<const unsigned char *>(data.data()), data.size()),
                      static_cast<long>(data.size()));
        }
        EXPECT_EQ(model_.Lock(0, 0, kParts[0].size, true), 0);
        EXPECT_EQ(model_.Lock(7, 0, kParts[7].size, true), 0);
        before_ = Image();

        std::snprintf(gszUpdateDir, sizeof gszUpdateDir, "%s", dir_.path().c_str());
        std::snprintf(gszDevMtdPartition, sizeof gszDevMtdPartition, "%s", "/dev/mtd7");
        UPDTPlanSelectTables(&UPDTRunPlan(), 0);
        EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    }
    ~Unit()
    {
        quor::test::UseFlashModel(nullptr);
        model_.Close();
    }

    void Package(const char *file, const std::string &data) const { dir_.write(file, data); }

    // Reads the directory, plans and backs up as the run's flash stage does.
    void Prepare()
    {
        int cb = 0;
        int n = QUORMTDGetPartitionInfo("/dev/mtd7", nullptr, 0, &cb);
        ASSERT_EQ(n, 8);
        raw_.assign(static_cast<size_t>(cb), 0);
        ASSERT_EQ(QUORMTDGetPartitionInfo("/dev/mtd7", raw_.data(), cb, &cb), 8);
        ASSERT_EQ(UPDTInitPatchInfo(Dir()), 0);
        ASSERT_EQ(UPDTBackupOldPartition(Dir()), 0);
    }

    QUORFISDirectory Dir() const { return {raw_.data(), static_cast<int>(raw_.size() / QUOR_FIS_ENTRY_SIZE)}; }

    std::string Device(int dev, size_t n)
    {
        std::vector<unsigned char> out;
        model_.Read(dev, 0, n, out);
        return std::string(out.begin(), out.end());
    }

    // The directory now on the flash, entry by name.
    QUORFISEntry Entry(const char *name)
    {
        std::string fis = Device(7, 0x10000);
        QUORFISDirectory dir = QUORFISDirFromImage(reinterpret_cast<const unsigned char *>(fis.data()), fis.size());
        QUORFISEntry e{};
        int i = QUORFISDirFind(dir, name);
        EXPECT_GE(i, 0) << name;
        if (i >= 0)
            QUORFISEntryDecode(QUORFISDirEntry(dir, i), &e);
        return e;
    }

    std::string Image() const
    {
        TempDir &d = const_cast<TempDir &>(dir_);
        const_cast<FlashModel &>(model_).Flush(true);
        return d.read("flash.img");
    }

    // The driver's journal of this unit's flash operations so far.
    std::string Journal() const { return dir_.read("journal.jsonl"); }

    FlashModel &model() { return model_; }
    const std::string &before() const { return before_; }

private:
    TempDir dir_;
    FlashModel model_;
    std::vector<unsigned char> raw_;
    std::string before_;
};

} // namespace

// A read-back that differs is not the end: the partition is erased and written again.
TEST(FlashDecisions, VerifyMismatchThenSuccess)
{
    quor::test::RunPrivate({}, [] {
        Unit unit;
        const std::string kernel = Pattern(0x150000, 40);
        unit.Package("zImage", kernel);
        unit.Prepare();
        ASSERT_EQ(unit.model().Command("fault flip 1 1 100 3"), "ok");
        ASSERT_EQ(UPDTDoPatch(unit.Dir()), 0);
        // Two attempts, each erasing the kernel partition's idle last block, then the rest.
        EXPECT_EQ(quor::test::ModelEraseCalls(1), 4);
        EXPECT_TRUE(unit.Device(1, kernel.size()) == kernel);
        EXPECT_EQ(unit.Entry("zImage").ulDataLength, kernel.size());
    });
}

// Three failed attempts give up on the partition; the rollback puts back every planned row from
// its backup, so the flash is the old one byte for byte.
TEST(FlashDecisions, ThreeFailuresThenRollback)
{
    quor::test::RunPrivate({}, [] {
        Unit unit;
        unit.Package("zImage", Pattern(0x150000, 41));
        unit.Package("rd.bin", Pattern(0x200000, 42));
        unit.Prepare();
        ASSERT_EQ(unit.model().Command("fault fail write 1 1 EIO 3"), "ok");
        ASSERT_EQ(UPDTDoPatch(unit.Dir()), -1);
        EXPECT_EQ(quor::test::ModelEraseCalls(1), 3 * 2) << "three attempts of two erases each";
        EXPECT_EQ(quor::test::ModelEraseCalls(2), 0) << "the rewrite stops at the failed partition";
        ASSERT_EQ(UPDTRollBack(unit.Dir()), 0);
        EXPECT_TRUE(unit.Image() == unit.before()) << "the old flash, byte for byte";
    });
}

// A kernel one block too large moves the RAM disk up; its image is not in the package, so it is
// written at its new place from the backup of the old one.
TEST(FlashDecisions, MovedPartitionWrittenFromItsBackup)
{
    quor::test::RunPrivate({}, [] {
        Unit unit;
        const std::string kernel = Pattern(0x190000, 43);
        unit.Package("zImage", kernel);
        unit.Prepare();
        ASSERT_EQ(UPDTDoPatch(unit.Dir()), 0);
        QUORFISEntry rd = unit.Entry("rd.gz");
        EXPECT_EQ(rd.ulFlashBase, kParts[2].base + 0x10000);
        EXPECT_EQ(rd.ulDataLength, kParts[2].datalen);
        EXPECT_TRUE(unit.Device(2, kParts[2].datalen) == Pattern(kParts[2].datalen, 2));
        EXPECT_EQ(unit.Entry("zImage").ulSize, 0x190000u);
        EXPECT_TRUE(unit.Device(1, kernel.size()) == kernel);
    });
}

// The blocks of a partition that hold none of the data the directory points at are erased
// before the others, so that a power cut during their erase leaves the old images whole; the
// flash at the end is the one a single erase of the whole partition gives.
TEST(FlashDecisions, IdleBlocksAreErasedFirst)
{
    quor::test::RunPrivate({}, [] {
        Unit unit;
        const std::string kernel = Pattern(0x150000, 44);
        const std::string ramdisk = Pattern(0x2E0000, 45);
        unit.Package("zImage", kernel);
        unit.Package("rd.bin", ramdisk);
        unit.Prepare();
        ASSERT_EQ(UPDTDoPatch(unit.Dir()), 0);

        // The old kernel ends in block 22 of 24, the old RAM disk in block 43 of 48.
        std::vector<std::string> erases;
        std::istringstream journal(unit.Journal());
        for (std::string line; std::getline(journal, line);)
            if (line.find("\"op\":\"erase\"") != std::string::npos) {
                size_t at = line.find("\"dev\"");
                erases.push_back(line.substr(at, line.find(",\"ret\"") - at));
            }
        EXPECT_EQ(erases, (std::vector<std::string>{
                              R"("dev":"mtd1","op":"erase","off":1507328,"len":65536)",
                              R"("dev":"mtd1","op":"erase","off":0,"len":1507328)",
                              R"("dev":"mtd2","op":"erase","off":2883584,"len":262144)",
                              R"("dev":"mtd2","op":"erase","off":0,"len":2883584)",
                          }));

        std::string expected = unit.before();
        for (auto [dev, image] : {std::pair{1, &kernel}, std::pair{2, &ramdisk}}) {
            const Part &p = kParts[dev];
            std::string bytes = *image + std::string(p.size - image->size(), '\xFF');
            expected.replace(p.base - kParts[0].base, p.size, bytes);
            size_t entry = kParts[7].base - kParts[0].base + size_t(dev) * QUOR_FIS_ENTRY_SIZE;
            QUORFISSetU32(reinterpret_cast<unsigned char *>(expected.data()) + entry, QUOR_FIS_OFF_DATA_LENGTH,
                          static_cast<uint32_t>(image->size()));
        }
        EXPECT_TRUE(unit.Image() == expected) << "the flash a whole-partition erase leaves";
    });
}
