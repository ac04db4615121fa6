// The patch plan and the layout are pure functions of the FIS entries and the package's file sizes.
#include "updater/plan/patch_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlock = 0x10000;

struct Part {
    const char *name;
    uint32_t base;
    uint32_t size;
    uint32_t datalen;
};

std::vector<unsigned char> Directory(const std::vector<Part> &parts)
{
    std::vector<unsigned char> raw(parts.size() * QUOR_FIS_ENTRY_SIZE, 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        QUORFISEntry e{};
        std::memcpy(e.szName, parts[i].name, std::strlen(parts[i].name));
        e.ulFlashBase = e.ulMemBase = parts[i].base;
        e.ulSize = parts[i].size;
        e.ulDataLength = parts[i].datalen;
        QUORFISEntryEncode(&e, raw.data() + i * QUOR_FIS_ENTRY_SIZE);
    }
    return raw;
}

// A normal unit whose kernel can grow: kernel, RAM disk and library archive contiguous from the
// bottom of the program area, then the fixed partitions, the boot loader and the directory.
const std::vector<Part> kNormal = {
    {"zImage", 0xFF800000, 0x200000, 0x180000},     {"rd.gz", 0xFFA00000, 0x300000, 0x280000},
    {"AllLib.tgz", 0xFFD00000, 0x180000, 0x100000}, {"vendor", 0xFFE80000, 0x10000, 0x10000},
    {"quorcfg", 0xFFE90000, 0x20000, 0x20000},      {"RedBoot Config", 0xFFEB0000, 0x10000, 0x1000},
    {"RedBoot", 0xFFEC0000, 0x40000, 0x3A448},      {"FIS Directory", 0xFFFF0000, 0x10000, 0x800},
};

// Shaped like the older unit's directory: the kernel ends where "vendor" begins.
const std::vector<Part> kRepairShape = {
    {"RedBoot", 0xFFF00000, 0x40000, 0x3A448},        {"zImage", 0xFFE00000, 0xD0000, 0xC5EDA},
    {"rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C},          {"vendor", 0xFFED0000, 0x10000, 0x10000},
    {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000}, {"FIS Directory", 0xFFFF0000, 0x10000, 0x600},
};

class PatchPlan : public testing::Test {
protected:
    // The package's images by file name; only their sizes matter to the plan.
    void File(const char *name, int64_t size) { images_[name] = size; }

    UPDT_PLAN_INPUT Input(const std::vector<Part> &parts)
    {
        dir_entries_ = Directory(parts);
        UPDT_PLAN_INPUT in{};
        in.dir = {dir_entries_.data(), (int)parts.size()};
        in.ulEraseBlock = kBlock;
        in.fJunior = junior_;
        const UPDT_PATCH_INFO *rows = junior_ ? gPatchInfoJunior : gPatchInfoNormal;
        for (int i = 0; i < UPDT_MAX_PARTITIONS; ++i) {
            auto it = rows[i].szFileName ? images_.find(rows[i].szFileName) : images_.end();
            in.llImageSize[i] = it == images_.end() ? -1 : it->second;
        }
        return in;
    }

    // The rows before any layout: 0, or the run error 19.
    int Fill(const std::vector<Part> &parts)
    {
        UPDT_PLAN_INPUT in = Input(parts);
        return updt::PlanRowsOf(in, &plan_);
    }
    QUORFISDirectory Dir() const { return {dir_entries_.data(), (int)(dir_entries_.size() / QUOR_FIS_ENTRY_SIZE)}; }
    int Adjust() { return ErrUPDTIAdjustPartitionSize(plan_.rows, plan_.nRows, plan_.ulEraseBlock); }

    const UPDT_PATCH_INFO &Row(const char *name)
    {
        for (int i = 0; plan_.rows[i].szPartName; ++i)
            if (std::strcmp(plan_.rows[i].szPartName, name) == 0)
                return plan_.rows[i];
        throw std::runtime_error(name);
    }

    int junior_ = 0;
    std::map<std::string, int64_t> images_;
    UPDT_PLAN plan_{};
    std::vector<unsigned char> dir_entries_;
};

TEST_F(PatchPlan, TablesPerHardwareClass)
{
    const char *normal[] = {"RedBoot", "zImage",  "rd.gz",          "AllLib.tgz",
                            "vendor",  "quorcfg", "RedBoot Config", "FIS Directory"};
    UPDT_PLAN plan;
    UPDTPlanSelectTables(&plan, 0);
    EXPECT_EQ(plan.nRows, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(plan.rows[i].szPartName, normal[i]);
        EXPECT_STREQ(plan.pDevices[i].szDevice, ("/dev/mtd" + std::to_string(i)).c_str());
        EXPECT_EQ(plan.llImageSize[i], -1);
    }
    EXPECT_EQ(plan.rows[8].szPartName, nullptr);
    EXPECT_STREQ(plan.rows[0].szFileName, "RedBoot.msys");
    EXPECT_STREQ(plan.rows[2].szFileName, "rd.bin");

    UPDTPlanSelectTables(&plan, 1);
    EXPECT_EQ(plan.nRows, 6);
    const char *junior[] = {"RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(plan.rows[i].szPartName, junior[i]);
        EXPECT_STREQ(plan.pDevices[i].szDevice, ("/dev/mtd" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(plan.rows[6].szPartName, nullptr);
    EXPECT_EQ(plan.pDevices[6].szPartName, nullptr);
    EXPECT_STREQ(SzUPDTPlanDevice(&plan, "fis directory"), "/dev/mtd5");
    EXPECT_EQ(SzUPDTPlanDevice(&plan, "quorcfg"), nullptr);
    EXPECT_EQ(SzUPDTPlanDevice(&plan, nullptr), nullptr);
    // The run's own lookup goes by the run's plan.
    UPDTPlanSelectTables(&UPDTRunPlan(), 1);
    EXPECT_STREQ(SzUPDTGetDeviceByName("fis directory"), "/dev/mtd5");
    EXPECT_EQ(SzUPDTGetDeviceByName("quorcfg"), nullptr);
}

TEST_F(PatchPlan, LookupsIgnoreCase)
{
    UPDT_PLAN plan;
    UPDTPlanSelectTables(&plan, 0);
    EXPECT_STREQ(SzUPDTPlanDevice(&plan, "ALLLIB.TGZ"), "/dev/mtd3");
    auto raw = Directory({{"zImage", 0, 0, 0}, {"ZIMAGE", 1, 0, 0}, {"rd.gz", 2, 0, 0}});
    EXPECT_EQ(GetIdxByName("zimage", {raw.data(), 3}), 0);
    EXPECT_EQ(GetIdxByName("RD.GZ", {raw.data(), 3}), 2);
    EXPECT_EQ(GetIdxByName("vendor", {raw.data(), 3}), -1);
    EXPECT_EQ(GetIdxByName(nullptr, {raw.data(), 3}), -1);

    for (const char *name : {"quorcfg", "VENDOR", "RedBoot Config", "fis directory"})
        EXPECT_EQ(IsFixedPartition(name), 1) << name;
    for (const char *name : {"RedBoot", "zImage", "rd.gz", "AllLib.tgz", "", "vendor2"})
        EXPECT_EQ(IsFixedPartition(name), 0) << name;
}

TEST_F(PatchPlan, BlocksRoundUpAndBalanceRoundsDown)
{
    struct Case {
        int64_t size;
        int balance; // zImage has 32 blocks
    } cases[] = {{1, 31}, {kBlock, 31}, {kBlock + 1, 30}, {32 * kBlock, 0}, {32 * kBlock + 1, -1}, {34 * kBlock, -2}};
    for (const Case &c : cases) {
        File("zImage", c.size);
        ASSERT_EQ(Fill(kNormal), 0);
        EXPECT_EQ(Row("zImage").nBalance, c.balance) << c.size;
        EXPECT_EQ(Row("zImage").ulDataLen, (uint32_t)c.size);
        EXPECT_EQ(Row("zImage").fNeedUpdate, 1);
    }
    EXPECT_EQ(plan_.ulFlashSize, 0x800000u);
    EXPECT_EQ(plan_.ullAreaStart, 0xFF800000u);
    EXPECT_EQ(plan_.ullAreaEnd, 0x100000000u);
    // An empty image could never be written; one larger than the flash never fits.
    File("zImage", 0);
    EXPECT_EQ(Fill(kNormal), 19);
    File("zImage", 0x800001);
    EXPECT_EQ(Fill(kNormal), 19);
}

TEST_F(PatchPlan, AbsentFileKeepsThePartitionFromItsEntry)
{
    File("zImage", 0x190000);
    ASSERT_EQ(Fill(kNormal), 0);
    const UPDT_PATCH_INFO &lib = Row("AllLib.tgz");
    EXPECT_EQ(lib.fNeedUpdate, 0);
    EXPECT_EQ(lib.ulStart, 0xFFD00000u);
    EXPECT_EQ(lib.ulSize, 0x180000u);
    EXPECT_EQ(lib.ulDataLen, 0x100000u);
    EXPECT_EQ(lib.nBalance, 24 - 16);
    const UPDT_PATCH_INFO &cfg = Row("RedBoot Config"); // 0x1000 bytes of data need 1 block
    EXPECT_EQ(cfg.nBalance, 0);
    EXPECT_EQ(Row("zImage").nBalance, 32 - 25);
}

TEST_F(PatchPlan, FlashSizeAndItsLimit)
{
    // Without a kernel entry the program area starts at 0.
    auto noKernel = Directory({{"FIS Directory", 0x7F0000, 0x10000, 0x800}});
    EXPECT_EQ(updt::PlanProgramArea({noKernel.data(), 1}, kBlock, &plan_), 0);
    EXPECT_EQ(plan_.ulFlashSize, 0x800000u);

    // A kernel above the directory leaves no program area.
    std::vector<Part> upside = kNormal;
    upside[0].base = 0xFFFF8000;
    EXPECT_EQ(Fill(upside), 19);

    // A plan partition missing from the directory.
    std::vector<Part> noVendor = kNormal;
    noVendor.erase(noVendor.begin() + 3);
    EXPECT_EQ(Fill(noVendor), 19);

    // 128 blocks in the program area: the images may take exactly that many, not one more.
    int others = 0;
    for (const Part &p : kNormal)
        if (std::strcmp(p.name, "zImage") != 0)
            others += (int)((p.datalen + kBlock - 1) / kBlock);
    File("zImage", (int64_t)(128 - others) * kBlock);
    EXPECT_EQ(Fill(kNormal), 0);
    File("zImage", (int64_t)(128 - others) * kBlock + 1);
    EXPECT_EQ(Fill(kNormal), 19);
}

UPDT_PATCH_INFO R(const char *name, int balance, uint32_t start = 0, uint32_t size = 0)
{
    return {name, name, start, 0, size, balance, 0, 0};
}

TEST_F(PatchPlan, DonorIsTheMovableRowWithMostToSpareEarlierOnTies)
{
    // Two short; one row 3 over and a later one 2 over: first block from the 3, then the tie
    // between two rows 2 over goes to the earlier one.
    UPDT_PATCH_INFO rows[] = {R("RedBoot", 0),        R("zImage", -2),       R("rd.gz", 2),
                              R("AllLib.tgz", 3),     R("vendor", 9),        R("quorcfg", 9),
                              R("RedBoot Config", 9), R("FIS Directory", 9), R(nullptr, 0)};
    rows[8].szFileName = nullptr;
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(rows, 8), 0);
    EXPECT_EQ(rows[1].nDelta, 2);
    EXPECT_EQ(rows[1].nBalance, 0);
    EXPECT_EQ(rows[2].nDelta, -1);
    EXPECT_EQ(rows[3].nDelta, -1);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(rows[i].nDelta, 0) << "fixed partitions never give";
}

TEST_F(PatchPlan, BootLoaderAndFixedPartitionsNeverGive)
{
    // The boot loader has the most to spare but is not a donor; the movable rows have none.
    UPDT_PATCH_INFO rows[] = {R("RedBoot", 5),        R("zImage", -1),       R("rd.gz", 0), R("vendor", 9),
                              R("RedBoot Config", 9), R("FIS Directory", 9), R(nullptr, 0)};
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(rows, 6), -1);
    EXPECT_EQ(rows[0].nDelta, 0);
    EXPECT_EQ(HasNegativeBalance(rows, 6), 1);

    UPDT_PATCH_INFO fine[] = {R("RedBoot", 0), R("zImage", 0), R(nullptr, 0)};
    EXPECT_EQ(HasNegativeBalance(fine, 2), 0);
}

TEST_F(PatchPlan, LayoutShiftsMovableRowsAcrossFixedOnes)
{
    // zImage grows by 2 blocks taken from AllLib.tgz, which sits after two fixed rows: rd.gz and
    // AllLib.tgz move up by 2 and AllLib.tgz shrinks from its end; fixed rows stay put.
    UPDT_PATCH_INFO rows[] = {R("RedBoot", 0, 0x100, 0x40000),
                              R("zImage", -2, 0x1000000, 0x200000),
                              R("rd.gz", 1, 0x1200000, 0x300000),
                              R("vendor", 0, 0x1500000, 0x10000),
                              R("quorcfg", 0, 0x1510000, 0x20000),
                              R("AllLib.tgz", 4, 0x1530000, 0x180000),
                              R("RedBoot Config", 0, 0x16B0000, 0x10000),
                              R("FIS Directory", 0, 0x16C0000, 0x10000),
                              R(nullptr, 0)};
    ASSERT_EQ(ErrUPDTIAdjustPartitionSize(rows, 8, kBlock), 0);
    EXPECT_EQ(rows[0].fNeedUpdate, 0);
    EXPECT_EQ(rows[1].ulStart, 0x1000000u);
    EXPECT_EQ(rows[1].ulSize, 0x220000u);
    EXPECT_EQ(rows[1].fNeedUpdate, 1);
    EXPECT_EQ(rows[2].ulStart, 0x1220000u);
    EXPECT_EQ(rows[2].ulSize, 0x300000u);
    EXPECT_EQ(rows[2].fNeedUpdate, 1);
    EXPECT_EQ(rows[3].ulStart, 0x1500000u);
    EXPECT_EQ(rows[3].fNeedUpdate, 0);
    EXPECT_EQ(rows[5].ulStart, 0x1550000u);
    EXPECT_EQ(rows[5].ulSize, 0x160000u);
    EXPECT_EQ(rows[5].fNeedUpdate, 1);
    EXPECT_EQ(rows[7].fNeedUpdate, 0);
}

TEST_F(PatchPlan, JuniorLayoutEndsAtTheEmptyRow)
{
    UPDT_PLAN plan;
    UPDTPlanSelectTables(&plan, 1);
    // Garbage past the junior table's end must not be walked.
    plan.rows[7] = R("zImage", -5, 0, 0);
    UPDT_PATCH_INFO *rows = plan.rows;
    rows[0].nBalance = 0;
    rows[1].nBalance = -1;
    rows[2].nBalance = 1;
    rows[1].ulSize = 2 * kBlock;
    rows[2].ulStart = 2 * kBlock;
    rows[2].ulSize = 2 * kBlock;
    ASSERT_EQ(ErrUPDTIAdjustPartitionSize(rows, UPDT_MAX_PARTITIONS, kBlock), 0);
    EXPECT_EQ(rows[1].ulSize, 3 * kBlock);
    EXPECT_EQ(rows[2].ulStart, 3 * kBlock);
    EXPECT_EQ(rows[2].ulSize, kBlock);
    EXPECT_EQ(plan.rows[7].nDelta, 0);
}

TEST_F(PatchPlan, GrownKernelOnTheNormalDirectoryPassesTheLayoutCheck)
{
    File("zImage", 0x210000); // 33 blocks in a 32-block partition
    ASSERT_EQ(Fill(kNormal), 0);
    ASSERT_EQ(Adjust(), 0);
    EXPECT_EQ(Row("zImage").ulSize, 0x210000u);
    // rd.gz has 8 blocks to spare, AllLib.tgz 8: the earlier one gives.
    EXPECT_EQ(Row("rd.gz").ulStart, 0xFFA10000u);
    EXPECT_EQ(Row("rd.gz").ulSize, 0x2F0000u);
    EXPECT_EQ(Row("rd.gz").fNeedUpdate, 1);
    EXPECT_EQ(Row("AllLib.tgz").fNeedUpdate, 0);
    EXPECT_EQ(ErrUPDTCheckLayout(&plan_, Dir()), 0);

    // The whole plan in one call gives the same rows, and the directory the run leaves behind
    // has the grown kernel and the moved RAM disk.
    UPDT_PLAN_INPUT in = Input(kNormal);
    UPDT_PLAN whole;
    ASSERT_EQ(UPDTComputePlan(&in, &whole), 0);
    for (int i = 0; i < plan_.nRows; ++i) {
        EXPECT_EQ(whole.rows[i].ulStart, plan_.rows[i].ulStart) << i;
        EXPECT_EQ(whole.rows[i].ulSize, plan_.rows[i].ulSize) << i;
        EXPECT_EQ(whole.rows[i].fNeedUpdate, plan_.rows[i].fNeedUpdate) << i;
    }
    std::vector<unsigned char> after(dir_entries_.size());
    ASSERT_EQ(UPDTPlanDirectory(&whole, Dir(), after.data(), after.size()), 0);
    QUORFISEntry e;
    QUORFISEntryDecode(after.data() + 0 * QUOR_FIS_ENTRY_SIZE, &e); // zImage
    EXPECT_EQ(e.ulSize, 0x210000u);
    EXPECT_EQ(e.ulDataLength, 0x210000u);
    QUORFISEntryDecode(after.data() + 1 * QUOR_FIS_ENTRY_SIZE, &e); // rd.gz
    EXPECT_EQ(e.ulFlashBase, 0xFFA10000u);
    EXPECT_EQ(e.ulSize, 0x2F0000u);
    EXPECT_EQ(std::memcmp(after.data() + 2 * QUOR_FIS_ENTRY_SIZE, dir_entries_.data() + 2 * QUOR_FIS_ENTRY_SIZE,
                          after.size() - 2 * QUOR_FIS_ENTRY_SIZE),
              0);
    EXPECT_EQ(UPDTPlanDirectory(&whole, Dir(), after.data(), after.size() - 1), -1);
}

TEST_F(PatchPlan, LayoutThatWouldOverwriteAFixedPartitionIsRefused)
{
    junior_ = 1;
    std::vector<Part> parts = kRepairShape;
    parts[0].datalen = 0x8000;  // the boot loader: 3 blocks to spare
    parts[2].datalen = 0x90000; // rd.gz: 2 blocks to spare
    File("zImage", 0xD0001);    // one block more than the kernel partition
    ASSERT_EQ(Fill(parts), 0);
    ASSERT_EQ(Adjust(), 0);
    EXPECT_EQ(Row("RedBoot").nDelta, 0) << "the boot loader has most to spare but never gives";
    EXPECT_EQ(Row("rd.gz").nDelta, -1);
    EXPECT_EQ(Row("zImage").ulSize, 0xE0000u);
    EXPECT_EQ(ErrUPDTCheckLayout(&plan_, Dir()), -1);
    UPDT_PLAN_INPUT in = Input(parts);
    UPDT_PLAN whole;
    EXPECT_EQ(UPDTComputePlan(&in, &whole), 20);
}

TEST_F(PatchPlan, LayoutLeavingTheFlashIsRefused)
{
    junior_ = 1;
    std::vector<Part> parts = {
        {"zImage", 0x100000, 0x20000, 0x20000},        {"rd.gz", 0x120000, 0x20000, 0x10000},
        {"RedBoot", 0x140000, 0x10000, 0x8000},        {"vendor", 0x160000, 0x10000, 0x10000},
        {"RedBoot Config", 0x170000, 0x10000, 0x1000}, {"FIS Directory", 0x180000, 0x10000, 0x800}};
    ASSERT_EQ(Fill(parts), 0);
    // Moving zImage below the lowest partition of the directory leaves the flash.
    plan_.rows[1].ulStart = 0xF0000;
    EXPECT_EQ(ErrUPDTCheckLayout(&plan_, Dir()), -1);
    plan_.rows[1].ulStart = 0x100000;
    EXPECT_EQ(ErrUPDTCheckLayout(&plan_, Dir()), 0);
    // rd.gz grown into the boot loader.
    plan_.rows[2].ulSize = 0x30000;
    EXPECT_EQ(ErrUPDTCheckLayout(&plan_, Dir()), -1);
}

TEST_F(PatchPlan, BootLoaderBelowTheKernelGrowsWhereNothingOverlaps)
{
    // The simulated normal unit's shape: the boot loader first, the kernel directly above it.
    const std::vector<Part> below = {
        {"RedBoot", 0xFF800000, 0x40000, 0x2E9C4},       {"zImage", 0xFF840000, 0x180000, 0x16D2A8},
        {"rd.gz", 0xFF9C0000, 0x300000, 0x2B61F0},       {"AllLib.tgz", 0xFFCC0000, 0x2C0000, 0x1E8C40},
        {"vendor", 0xFFF80000, 0x10000, 0x2A0},          {"quorcfg", 0xFFF90000, 0x50000, 0x41F0},
        {"RedBoot Config", 0xFFFE0000, 0x10000, 0x1000}, {"FIS Directory", 0xFFFF0000, 0x10000, 0x10000},
    };
    File("RedBoot.msys", 0x50000); // one block more than its partition
    ASSERT_EQ(Fill(below), 0);
    ASSERT_EQ(Adjust(), 0);
    EXPECT_EQ(Row("RedBoot").ulStart, 0xFF800000u);
    EXPECT_EQ(Row("RedBoot").ulSize, 0x50000u);
    EXPECT_EQ(Row("zImage").ulStart, 0xFF850000u);
    EXPECT_EQ(Row("AllLib.tgz").ulSize, 0x2B0000u);
    EXPECT_EQ(ErrUPDTCheckLayout(&plan_, Dir()), 0);

    // The same growth with "RedBoot Config" between the boot loader and the kernel.
    std::vector<Part> fixedAbove = below;
    fixedAbove[1] = {"zImage", 0xFF850000, 0x170000, 0x16D2A8};
    fixedAbove[6] = {"RedBoot Config", 0xFF840000, 0x10000, 0x1000};
    ASSERT_EQ(Fill(fixedAbove), 0);
    ASSERT_EQ(Adjust(), 0);
    EXPECT_EQ(ErrUPDTCheckLayout(&plan_, Dir()), -1);
}

TEST_F(PatchPlan, DirectoryWithTwinOrNoEntriesOrOverlongDataIsRefused)
{
    // An entry's data must fit its partition: the boot loader's 8 blocks of data in 4 would
    // read as an outgrown image the package never carried.
    auto full = Directory({{"RedBoot", 0, 0x40000, 0x40000}});
    EXPECT_EQ(ErrUPDTCheckFISDirectory({full.data(), 1}), 0);
    auto over = Directory({{"RedBoot", 0, 0x40000, 0x40001}});
    EXPECT_EQ(ErrUPDTCheckFISDirectory({over.data(), 1}), -1);

    auto twins = Directory({{"zImage", 0, 0, 0}, {"rd.gz", 0, 0, 0}, {"ZIMAGE", 0, 0, 0}});
    EXPECT_EQ(ErrUPDTCheckFISDirectory({twins.data(), 3}), -1);
    EXPECT_EQ(ErrUPDTCheckFISDirectory({twins.data(), 2}), 0);
    EXPECT_EQ(ErrUPDTCheckFISDirectory({twins.data(), 0}), -1);
    EXPECT_EQ(ErrUPDTCheckFISDirectory({nullptr, 1}), -1);
}

} // namespace
