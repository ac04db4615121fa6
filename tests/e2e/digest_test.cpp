// Package digests: a package whose "SHA256SUMS" does not vouch for every image is refused
// before anything is backed up or written; a package without the list is taken as before.
#include "support/flash_unit_test.h"
#include "support/sim_unit.h"
#include "updater/analysis/package_digests.h"
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace quor::test;

namespace {

const std::string kPackageDir = "/volume1/upd@te";
const std::string kHex = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";

TEST(DigestList, Lines)
{
    struct Case {
        std::string line;
        bool ok;
        std::string name;
    } cases[] = {
        {kHex + "  zImage", true, "zImage"},
        {kHex + " *rd.bin", true, "rd.bin"},
        {kHex + "  RedBoot Config", true, "RedBoot Config"},
        {kHex + "  a name ending in a space ", true, "a name ending in a space "},
        {"\\" + kHex + "  back\\\\slash", true, "back\\slash"},
        {"\\" + kHex + "  new\\nline", true, "new\nline"},
        {"\\" + kHex + "  bad\\tescape", false, ""},
        {kHex + "  ", false, ""},
        {kHex + " zImage", false, ""},                     // one space and no marker
        {kHex + "\tzImage", false, ""},                    //
        {kHex.substr(1) + "  zImage", false, ""},          // 63 digits
        {kHex + "0  zImage", false, ""},                   // 65 digits
        {"g" + kHex.substr(1) + "  zImage", false, ""},    // not hex
        {kHex + "  ../etc/passwd", false, ""},             // never outside the package
        {kHex + "  sub/zImage", false, ""},                //
        {kHex + "  /etc/passwd", false, ""},               //
        {kHex + "  ..", false, ""},                        //
        {kHex + "  .", false, ""},                         //
        {"\\" + kHex + "  ..\\\\x", true, "..\\x"},        // a plain name that starts with dots
        {kHex + "  " + std::string(256, 'n'), false, ""},  // longer than a file name
        {kHex + "  " + std::string(1200, 'n'), false, ""}, // longer than any line
        {"SHA256 (zImage) = " + kHex, false, ""},          // the tagged form is not written
        {kHex + "  zImage\r", true, "zImage\r"},           // a name, and no image has it
    };
    for (const Case &c : cases) {
        updt::DigestLine parsed;
        EXPECT_EQ(updt::ParseDigestLine(c.line, &parsed), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(parsed.name, c.name) << c.line;
        }
    }
    updt::DigestLine parsed;
    ASSERT_TRUE(updt::ParseDigestLine(kHex + "  x", &parsed));
    EXPECT_EQ(parsed.digest[0], 0x01);
    EXPECT_EQ(parsed.digest[13], 0xAB); // upper-case digits too
    EXPECT_EQ(parsed.digest[31], 0xEF);
}

TEST(DigestList, WholeFile)
{
    std::vector<updt::DigestLine> lines;
    int bad = 0;
    EXPECT_TRUE(updt::ParseDigestList(kHex + "  a\n" + kHex + " *b\n", &lines, &bad));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(updt::ParseDigestList(kHex + "  a", &lines, &bad)); // no final new line
    EXPECT_FALSE(updt::ParseDigestList(kHex + "  a\n\n", &lines, &bad));
    EXPECT_EQ(bad, 2);
    EXPECT_FALSE(updt::ParseDigestList(kHex + "  a\n" + kHex + "  b\n" + kHex + " *a\n", &lines, &bad));
    EXPECT_EQ(bad, 3) << "a name given twice";
    EXPECT_FALSE(updt::ParseDigestList("", &lines, &bad));
}

class PackageDigests : public FlashUnitTest {
protected:
    // A normal unit with the package unpacked and this build's update program beside it.
    std::unique_ptr<SimUnit> Unit(const std::string &package)
    {
        auto unit = std::make_unique<SimUnit>("normal");
        EXPECT_TRUE(unit->Ok()) << unit->Error();
        EXPECT_TRUE(unit->PutPackage(package)) << unit->Error();
        EXPECT_TRUE(unit->PutUpdater()) << unit->Error();
        return unit;
    }
};

// Refused with run error 19 before the backup: the flash is the old one byte for byte, no
// backup was taken, and the log names the file.
TEST_F(PackageDigests, RefusedBeforeTheBackup)
{
    struct Case {
        const char *name;
        const char *package;
        std::string list; // replaces the package's SHA256SUMS unless empty
        const char *logLine;
    } cases[] = {
        {"corrupt image of the right size", "normal-kernel-grown-corrupt", "",
         "image [zImage] does not match its digest in [SHA256SUMS]"},
        {"image the list leaves out", "normal-kernel-grown", "drop zImage",
         "image [zImage] is not named in [SHA256SUMS]"},
        {"named file missing", "normal-kernel-grown", "add vendor",
         "image [vendor] named in [SHA256SUMS] cannot be read"},
        {"name outside the package", "normal-kernel-grown", "add ../VERSION", "line 5 of [SHA256SUMS]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Unit(c.package);
        std::string list = unit->ReadFile(kPackageDir + "/SHA256SUMS");
        ASSERT_FALSE(list.empty());
        std::string edit = c.list;
        if (edit.rfind("drop ", 0) == 0) {
            std::string kept, line;
            std::istringstream in(list);
            while (std::getline(in, line))
                if (line.size() < 66 || line.substr(66) != edit.substr(5))
                    kept += line + "\n";
            ASSERT_NE(kept, list);
            list = kept;
        } else if (edit.rfind("add ", 0) == 0) {
            list += kHex + " *" + edit.substr(4) + "\n";
        }
        ASSERT_TRUE(unit->WriteFile(kPackageDir + "/SHA256SUMS", list));
        std::string before = unit->FlashImage();

        SimRun run = unit->Run({kPackageDir + "/updater"});
        ASSERT_EQ(run.setupError, "");
        EXPECT_EQ(run.exitStatus, 19) << unit->ReportJson();
        EXPECT_TRUE(unit->SyslogHas(c.logLine)) << unit->ReportJson();
        EXPECT_TRUE(unit->SyslogHas("fail to initialize patch info"));
        EXPECT_EQ(nlohmann::json::parse(unit->ReportJson())["exit"]["message_key"], "error_update_unknown");
        EXPECT_EQ(unit->FlashImage(), before) << "the flash was touched";
        EXPECT_FALSE(unit->Exists(kPackageDir + "/b@ckup"));
        EXPECT_EQ(unit->ReadFile("/tmp/update.progress").substr(0, 5), "P:-19");
        for (const auto &[stage, percent] : run.progress)
            if (stage == 'P') {
                EXPECT_LT(percent, 60) << "the backup was reached";
            }
    }
}

// The same package with and without its list: the same run, the same flash.
TEST_F(PackageDigests, WithoutTheListTheRunIsAsBefore)
{
    auto with = Unit("normal-kernel-grown");
    auto without = Unit("normal-kernel-grown");
    ASSERT_TRUE(without->Exists(kPackageDir + "/SHA256SUMS"));
    ASSERT_EQ(unlink(without->HostPath(kPackageDir + "/SHA256SUMS").c_str()), 0);

    SimRun a = with->Run({kPackageDir + "/updater"});
    SimRun b = without->Run({kPackageDir + "/updater"});
    EXPECT_EQ(a.exitStatus, 0) << with->ReportJson();
    EXPECT_EQ(b.exitStatus, 0) << without->ReportJson();
    EXPECT_EQ(with->ReadFile("/tmp/update.progress").substr(0, 4), "R:0:");
    EXPECT_EQ(without->ReadFile("/tmp/update.progress").substr(0, 4), "R:0:");
    EXPECT_TRUE(with->SyslogHas("images match [SHA256SUMS]"));
    EXPECT_FALSE(without->SyslogHas("SHA256SUMS"));
    EXPECT_TRUE(with->FlashImage() == without->FlashImage()) << "the two runs wrote different flashes";
}

} // namespace
