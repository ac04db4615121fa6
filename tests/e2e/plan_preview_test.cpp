// The plan preview: quor-sim plan computes the patch plan with the update program's own code
// and shows the FIS directory the run will leave; the real run must then write exactly that.
#include "support/flash_unit_test.h"
#include "support/run_program.h"
#include "support/sim_unit.h"
#include "support/temp_dir.h"
#include "support/update_package.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace quor::test;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, so a missing
// output makes the later comparisons fail.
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
    // Each layout line is read as a key and two numbers. The "base" line gives the flash address
    // of the image's first byte, and the device's line gives its address and size. Base 0 in
    // stoull accepts both "0x…" and decimal text.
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
    // An empty string means the device was not listed, lies below the base, or runs past the
    // image's end; callers assert it is not empty before they compare.
    if (size == 0 || address < base || address - base + size > image.size())
        return "";
    // The image offset is the address minus the base. For example, address 0xFF850000 with base
    // 0xFF800000 gives offset 0x50000.
    return image.substr(address - base, size);
}

// The picture's legend line of a partition.
std::string LegendLine(const std::string &out, const std::string &partition)
{
    // The partition name must start at column 6 and be followed by a space, so "zImage" never
    // matches a longer name that starts the same way. With no match the result is empty, and the
    // find checks against it fail.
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
    // The preview writes a picture (--svg) and the FIS directory it predicts (--directory); its
    // printed legend goes into out.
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
    // The predicted directory is the whole 0x10000-byte window that Window cuts out for mtd7
    // below.
    ASSERT_EQ(predicted.size(), 0x10000u);

    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    ASSERT_TRUE(unit.PutPackage("normal-kernel-grown")) << unit.Error();
    ASSERT_TRUE(unit.PutUpdater()) << unit.Error();
    std::string before = Window(unit.FlashImage(), unit.FlashLayout(), "mtd7");
    // If the directory already equalled the prediction, the final comparison would pass without
    // the run having written anything.
    ASSERT_NE(before, predicted) << "the preview changed nothing";
    SimRun run = unit.Run({"/volume1/upd@te/updater"});
    ASSERT_EQ(run.exitStatus, 0) << unit.ReportJson();
    std::string after = Window(unit.FlashImage(), unit.FlashLayout(), "mtd7");
    // EXPECT_TRUE keeps a 64 KiB binary mismatch out of the failure message.
    EXPECT_TRUE(after == predicted) << "the run wrote another FIS directory than the preview showed";
}

// The preview refuses what the run would refuse, before anything is written.
TEST_F(PlanPreview, RefusesWhatTheRunRefuses)
{
    TempDir tmp;
    std::string out;
    // Only the corrupt package differs here: the preview must exit 1 and name the same run error
    // 19 and digest message the updater gives.
    int rc = RunProgram(
        {SimProgram(), "plan", "--package", "normal-kernel-grown-corrupt", "--svg", tmp.path() + "/plan.svg"}, &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("run error 19"), std::string::npos) << out;
    EXPECT_NE(out.find("image [zImage] does not match its digest"), std::string::npos) << out;
}

// Every hostile package and flash of the tests, previewed and then run: the preview gives the
// run's verdict, its run error, and the directory the run leaves.
TEST_F(PlanPreview, AgreesWithTheRunOnHostilePackages)
{
    // Every case's package starts from the built normal package's VERSION file; only its images,
    // planted files, unit settings or directory bytes vary.
    const std::string kVersion = std::string(QUOR_BUILD_DIR) + "/sim/packages/normal-update/VERSION";
    struct Case {
        const char *what;
        std::vector<std::string> settings;
        std::vector<std::pair<std::string, size_t>> images;
        std::function<void(const std::string &dir)> plant; // on the package directory
        std::function<void(std::string &directory)> edit;  // on the FIS directory's bytes
        int error;
    };
    // Sets a big-endian word of the named entry; appends an empty entry of that name when absent.
    auto entry = [](const std::string &name, int field, uint32_t value) {
        return [=](std::string &dir) {
            size_t off = 0;
            while (off < dir.size() && (unsigned char)dir[off] != 0xFF &&
                   dir.compare(off, name.size() + 1, std::string(name.c_str(), name.size() + 1)) != 0)
                off += 256;
            if ((unsigned char)dir[off] == 0xFF) {
                dir.replace(off, 256, std::string(256, '\0'));
                dir.replace(off, name.size(), name);
                dir.replace(off + 16, 4, std::string("\xFF\x80\x00\x00", 4));
            }
            // The most significant byte goes first: for 0x80000 at field 32, the bytes at offsets
            // 32 to 35 become 00 08 00 00.
            for (int i = 0; i < 4; ++i)
                dir[off + field + i] = (char)(value >> (24 - 8 * i));
        };
    };
    const std::vector<std::pair<std::string, size_t>> kernel = {{"zImage", 0x170000}};
    // error is the exit status expected from the updater and the run error the preview must name;
    // 0 means both accept.
    const Case cases[] = {
        {"fits", {}, {{"zImage", 0x170000}, {"rd.bin", 0x2B8000}}, nullptr, nullptr, 0},
        {"outgrown kernel", {}, {{"zImage", 0x19F3A0}}, nullptr, nullptr, 0},
        {"not newer", {"buildnumber=903"}, kernel, nullptr, nullptr, 10},
        {"other model", {"model=quorvane_powerpc_q93_1hd"}, kernel, nullptr, nullptr, 12},
        {"boot loader data longer than its partition", {}, kernel, nullptr, entry("RedBoot", 32, 0x80000), 18},
        {"entry of no partition", {}, kernel, nullptr, entry("mystery", 24, 0), 15},
        {"entry naming a parent directory", {}, kernel, nullptr, entry("../x", 24, 0), 15},
        {"empty image", {}, {{"zImage", 0}}, nullptr, nullptr, 19},
        {"image of the directory", {}, {{"zImage", 0x170000}, {"FIS Directory", 0x10000}}, nullptr, nullptr, 19},
        {"system archive as a link", {}, kernel,
         [](const std::string &dir) { ASSERT_EQ(symlink("/etc/shadow", (dir + "/hda1.tgz").c_str()), 0); }, nullptr,
         19},
        {"fixed partition outgrown", {}, {{"zImage", 0x170000}, {"vendor", 0x20000}}, nullptr, nullptr, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        std::string pkg = tmp.path() + "/package";
        ASSERT_EQ(mkdir(pkg.c_str(), 0755), 0);
        std::ofstream(pkg + "/VERSION") << ReadHostFile(kVersion);
        for (const auto &[name, size] : c.images)
            std::ofstream(pkg + "/" + name, std::ios::binary) << Pattern(name, size);
        if (c.plant)
            c.plant(pkg);

        // The same settings go to the unit here and to the preview as --set below, so both judge
        // the same unit.
        SimUnit unit("normal", c.settings);
        ASSERT_TRUE(unit.Ok()) << unit.Error();
        std::string image = unit.FlashImage();
        std::string layout = unit.FlashLayout();
        std::string before = Window(image, layout, "mtd7");
        ASSERT_FALSE(before.empty());
        // The window is found in the image by its bytes and replaced. The edited image is written
        // both into the unit's state and, below, into the file given to the preview, so both see
        // the same flash; before becomes the edited directory that a refused run must leave.
        if (c.edit) {
            std::string dir = before;
            c.edit(dir);
            size_t at = image.find(before);
            ASSERT_NE(at, std::string::npos);
            image.replace(at, dir.size(), dir);
            std::ofstream(unit.StateDir() + "/flash/flash.img", std::ios::binary | std::ios::trunc) << image;
            before = dir;
        }
        std::ofstream(tmp.path() + "/flash.img", std::ios::binary) << image;

        std::vector<std::string> args = {SimProgram(), "plan", "--package", pkg, "--flash", tmp.path() + "/flash.img",
                                         "--svg", tmp.path() + "/plan.svg", "--directory", tmp.path() + "/fis.bin"};
        for (const std::string &kv : c.settings)
            args.insert(args.end(), {"--set", kv});
        std::string out;
        int rc = RunProgram(args, &out);
        int previewed = 0;
        // The run error follows "(run error ", which is 11 characters. When the preview succeeds
        // (rc 0), previewed stays 0 and matches an accepted case.
        size_t at = out.find("(run error ");
        if (rc != 0) {
            ASSERT_NE(at, std::string::npos) << out;
            previewed = std::atoi(out.c_str() + at + 11);
        }
        EXPECT_EQ(previewed, c.error) << out;

        // The real update runs on the unit after the preview, with the same package directory.
        ASSERT_EQ(StageUpdate(unit, pkg, {}), "");
        SimRun run = RunUpdater(unit, {});
        ASSERT_EQ(run.setupError, "");
        EXPECT_EQ(run.exitStatus, c.error) << unit.ReportJson();
        std::string after = Window(unit.FlashImage(), unit.FlashLayout(), "mtd7");
        // An accepted run must write the directory the preview saved in fis.bin; a refused one
        // must leave the directory as it was before the run.
        if (c.error == 0)
            EXPECT_TRUE(after == ReadHostFile(tmp.path() + "/fis.bin")) << "the run wrote another directory";
        else
            EXPECT_TRUE(after == before) << "a refused run changed the directory";
    }
}

} // namespace
