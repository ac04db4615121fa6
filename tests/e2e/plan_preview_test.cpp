// The plan preview: quor-sim plan computes the patch plan with the update program's own code
// and shows the FIS directory the run will leave; the real run must then write exactly that.
#include "support/flash_unit_test.h"
#include "support/run_program.h"
#include "support/sim_unit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace quor::test;

namespace {

std::string ReadHostFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes of a device's window in a flash image, from the driver's layout text.
std::string Window(const std::string &image, const std::string &layout, const std::string &device)
{
    uint64_t base = 0, address = 0, size = 0;
    std::istringstream in(layout);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string key, a, b;
        w >> key >> a >> b;
        if (key == "base")
            base = std::stoull(a, nullptr, 0);
        else if (key == device)
            address = std::stoull(a, nullptr, 0), size = std::stoull(b, nullptr, 0);
    }
    if (size == 0 || address < base || address - base + size > image.size())
        return "";
    return image.substr(address - base, size);
}

// The picture's legend line of a partition.
std::string LegendLine(const std::string &out, const std::string &partition)
{
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 6 && line.compare(6, partition.size() + 1, partition + " ") == 0)
            return line;
    return "";
}

class PlanPreview : public FlashUnitTest {};

TEST_F(PlanPreview, GrownKernelPreviewIsWhatTheRunWrites)
{
    TempDir tmp;
    std::string svg = tmp.path() + "/plan.svg", fis = tmp.path() + "/fis.bin", out;
    int rc = RunProgram({SimProgram(), "plan", "--profile", "normal", "--package", "normal-kernel-grown", "--svg", svg,
                         "--directory", fis},
                        &out);
    ASSERT_EQ(rc, 0) << out;
    // The kernel takes two blocks from the library archive; the RAM disk between them moves.
    std::string zImage = LegendLine(out, "zImage"), ramDisk = LegendLine(out, "rd.gz");
    EXPECT_NE(zImage.find("0xFF840000 +1664 KiB"), std::string::npos) << out;
    EXPECT_NE(zImage.find("grown by 2 blocks, rewritten"), std::string::npos) << out;
    EXPECT_NE(ramDisk.find("0xFF9E0000 +3 MiB"), std::string::npos) << out;
    EXPECT_NE(ramDisk.find("moved, rewritten"), std::string::npos) << out;
    EXPECT_NE(LegendLine(out, "AllLib.tgz").find("gave 2 blocks, moved, rewritten"), std::string::npos) << out;
    EXPECT_NE(LegendLine(out, "vendor").find("kept"), std::string::npos) << out;
    EXPECT_EQ(ReadHostFile(svg).rfind("<svg", 0), 0u);
    std::string predicted = ReadHostFile(fis);
    ASSERT_EQ(predicted.size(), 0x10000u);

    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    ASSERT_TRUE(unit.PutPackage("normal-kernel-grown")) << unit.Error();
    ASSERT_TRUE(unit.PutUpdater()) << unit.Error();
    std::string before = Window(unit.FlashImage(), unit.FlashLayout(), "mtd7");
    ASSERT_NE(before, predicted) << "the preview changed nothing";
    SimRun run = unit.Run({"/volume1/upd@te/updater"});
    ASSERT_EQ(run.exitStatus, 0) << unit.ReportJson();
    std::string after = Window(unit.FlashImage(), unit.FlashLayout(), "mtd7");
    EXPECT_TRUE(after == predicted) << "the run wrote another FIS directory than the preview showed";
}

// The preview refuses what the run would refuse, before anything is written.
TEST_F(PlanPreview, RefusesWhatTheRunRefuses)
{
    TempDir tmp;
    std::string out;
    int rc = RunProgram(
        {SimProgram(), "plan", "--package", "normal-kernel-grown-corrupt", "--svg", tmp.path() + "/plan.svg"}, &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("run error 19"), std::string::npos) << out;
    EXPECT_NE(out.find("image [zImage] does not match its digest"), std::string::npos) << out;
}

} // namespace
