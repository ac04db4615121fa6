// Pieces of the simulated unit that need no namespaces: record files, syslog datagrams, the
// progress reader and the generated flash image.
#include "common/records.h"
#include "common/settings.h"
#include "launcher/images.h"
#include "launcher/progress.h"
#include "launcher/report.h"
#include "launcher/syslog_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace quor::sim;

// The record format must carry every byte value from 1 to 255, including tab, CR, LF and
// backslash, as well as empty fields, and it must end with exactly one newline. If an embedded LF
// were written raw, find would stop before the last byte and the assert would fail.
TEST(SimRecords, EveryByteSurvivesAField)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    std::vector<std::vector<std::string>> cases = {
        {"plain", "two words", ""},
        {"tab\there", "line\nend\r", "back\\slash", "\\t literally"},
        {all},
    };
    for (const auto &fields : cases) {
        std::string line = FormatRecord(fields);
        ASSERT_EQ(line.find('\n'), line.size() - 1);
        // ParseRecord takes the line without its newline. The literal backslash-t case shows that
        // an escaped backslash is not read back as a tab.
        EXPECT_EQ(ParseRecord(line.substr(0, line.size() - 1)), fields);
    }
}

// A unit's program may log any bytes: the report stays JSON that a strict reader takes, with
// each byte that is not UTF-8 shown as U+FFFD and every valid character kept as it was.
TEST(SimReport, BytesThatAreNotUtf8StillMakeValidJson)
{
    RunReport r;
    r.profile = "normal";
    r.exited = true;
    r.exitStatus = 0;
    r.updateLog = {"caf\xC3\xA9 \xFF\xFE end", "cut \xE2\x82"};
    // An empty message is pushed, then only its tag and text are set.
    r.syslog.push_back({});
    r.syslog.back().tag = "updater";
    r.syslog.back().text = "quote \" slash \\ bell \x07 latin1 \xE9t\xE9";
    r.captured = true;
    r.stdoutText = "\xC0\xAF overlong";
    nlohmann::json j = nlohmann::json::parse(FormatJsonReport(r)); // throws on invalid UTF-8
    // The valid two-byte é is kept, while 0xFF and 0xFE each turn into their own U+FFFD.
    EXPECT_EQ(j["update_log"][0], "caf\u00E9 \uFFFD\uFFFD end");
    // Only the prefix is checked, so how many replacement characters the cut sequence yields is
    // left open.
    EXPECT_EQ(j["update_log"][1].get<std::string>().rfind("cut \uFFFD", 0), 0u);
    // The bell control byte comes back unchanged after parsing, and each lone 0xE9 byte becomes
    // one U+FFFD.
    EXPECT_EQ(j["syslog"][0]["text"], "quote \" slash \\ bell \x07 latin1 \uFFFDt\uFFFD");
    // For the overlong pair, the test only requires that the raw 0xC0 byte is gone.
    EXPECT_EQ(j["stdout"].get<std::string>().find("\xC0"), std::string::npos);
}

// The number in angle brackets splits into its low three bits as the priority and the rest as the
// facility. So 11 gives facility 1 and priority 3, 3 gives 0 and 3, and 14 gives 1 and 6. A
// missing [pid] leaves pid at 0. A datagram without a time stamp gets an empty tag, with all of
// the rest as text. Colons and printf signs after the tag stay in the text as sent.
TEST(SimSyslog, DatagramsOfTheCLibrary)
{
    struct {
        const char *datagram;
        int priority, facility, pid;
        const char *tag, *text;
    } cases[] = {
        {"<11>Dec 13 20:00:00 updater[12]: run.cpp(85): a: b", 3, 1, 12, "updater", "run.cpp(85): a: b"},
        {"<3>Jan  1 00:00:01 updater: %s stays\tas sent", 3, 0, 0, "updater", "%s stays\tas sent"},
        {"<14>no time stamp here", 6, 1, 0, "", "no time stamp here"},
    };
    for (const auto &c : cases) {
        SyslogMessage m = ParseSyslog(c.datagram);
        EXPECT_EQ(m.priority, c.priority) << c.datagram;
        EXPECT_EQ(m.facility, c.facility) << c.datagram;
        EXPECT_EQ(m.pid, c.pid) << c.datagram;
        EXPECT_EQ(m.tag, c.tag) << c.datagram;
        EXPECT_EQ(m.text, c.text) << c.datagram;
    }
}

// ReadProgress returns 1 with stage and value filled in, 0 for a missing or malformed file, and -1
// when it cannot take its shared lock.
TEST(SimProgress, ReadsStageAndNumberUnderASharedLock)
{
    quor::test::TempDir dir;
    Progress p;
    EXPECT_EQ(ReadProgress(dir.file("none"), &p), 0);
    // Records are padded with spaces, and the number may be negative.
    dir.write("p", "P:-20:      ");
    ASSERT_EQ(ReadProgress(dir.file("p"), &p), 1);
    EXPECT_EQ(p.stage, 'P');
    EXPECT_EQ(p.value, -20);
    dir.write("p", "C:0:        "); // a shorter record over "P:100:      "
    ASSERT_EQ(ReadProgress(dir.file("p"), &p), 1);
    EXPECT_EQ(p.value, 0);
    dir.write("bad", "P:x:");
    EXPECT_EQ(ReadProgress(dir.file("bad"), &p), 0);

    // flock locks belong to the open file description, so this second descriptor conflicts with
    // the reader's shared lock even inside the same process. The reader must give up with -1
    // rather than wait forever.
    int fd = open(dir.file("p").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0); // the writer holds it
    EXPECT_EQ(ReadProgress(dir.file("p"), &p), -1);
    close(fd);
}

TEST(SimImages, ProfileFlashHoldsABigEndianFisDirectory)
{
    quor::test::TempDir dir;
    std::string error;
    // The profile named normal is built from the source tree into the temporary directory, and
    // error receives the reason on failure.
    ASSERT_TRUE(BuildProfile(std::string(QUOR_SOURCE_DIR) + "/sim/profiles", "normal", dir.file("normal"), &error))
        << error;
    std::string image = ReadFile(dir.file("normal/flash.img"));
    ASSERT_EQ(image.size(), 0x800000u);
    // Reads a 32-bit big-endian word whatever the host byte order. Each char goes through unsigned
    // char first, so bytes of 0x80 and above are not sign-extended.
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(image[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(image[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(image[at + 2])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(image[at + 3]));
    };
    const size_t fis = 0x7F0000; // the last 64 KiB block
    // Each directory entry is 256 bytes and begins with a 16-byte name padded with NULs, so the
    // expected string is built with an explicit length.
    EXPECT_EQ(image.substr(fis, 16), std::string("RedBoot\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(be32(fis + 16), 0xFF800000u);
    EXPECT_EQ(be32(fis + 24), 0x40000u);
    EXPECT_EQ(be32(fis + 32), 0x2E9C4u);
    EXPECT_EQ(image.substr(fis + 256, 7), std::string("zImage\0", 7));
    EXPECT_EQ(be32(fis + 256 + 16), 0xFF840000u);
    EXPECT_EQ(image.substr(fis + 7 * 256, 13), "FIS Directory");
    EXPECT_EQ(static_cast<unsigned char>(image[fis + 8 * 256]), 0xFF) << "the end of the directory";
    // zImage: its image, then erased flash up to the end of the partition.
    EXPECT_NE(image.substr(0x40000, 16), std::string(16, '\xFF'));
    // Every byte from 0x1AD2A8 up to 0x1C0000 (that is, up to 0x180000 bytes past 0x40000) must
    // still be 0xFF.
    EXPECT_EQ(image.substr(0x40000 + 0x16D2A8, 0x180000 - 0x16D2A8), std::string(0x180000 - 0x16D2A8, '\xFF'));
    auto layout = ReadFile(dir.file("normal/flash.layout"));
    // The text layout written next to the image must contain this exact entry.
    EXPECT_NE(layout.find("mtd7 0xFFFF0000 0x10000 locked"), std::string::npos) << layout;
}
