// The FIS directory repair against the simulated flash: the built-in directory on success, the
// old one back when the rewrite fails.
#include "flash_fixture.h"

#include "updater/flash/flash_patch.h"
#include "updater/run/run_state.h"

#include <cstring>
#include <unistd.h>

using namespace quor::test;

namespace {

class Repair : public SimFlashTest {
protected:
    static constexpr uint32_t kDirectory = 0xFFFF0000;

    // A directory that is not the built-in one: one entry, then erased flash.
    void PrepareImage() override
    {
        std::vector<unsigned char> image(kFlashSize, 0xFF);
        unsigned char *e = image.data() + (kDirectory - kFlashBase);
        std::memset(e, 0, 256);
        std::memcpy(e, "zImage", 6);
        e[16] = 0xFF;
        e[17] = 0xE0;
        WriteImage(image);
    }
    void SetUp() override
    {
        SimFlashTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The run keeps the device path in 15 characters: a short link to the device.
        char tmpl[] = "/tmp/qrXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        link_ = tmpl;
        ASSERT_EQ(symlink(Dev(5).c_str(), (link_ + "/m").c_str()), 0);
        std::snprintf(gszDevMtdPartition, sizeof gszDevMtdPartition, "%s/m", tmpl);
    }
    void TearDown() override
    {
        if (!link_.empty()) {
            unlink((link_ + "/m").c_str());
            rmdir(link_.c_str());
        }
        SimFlashTest::TearDown();
    }
    std::string link_;
};

uint32_t Word(const std::vector<unsigned char> &b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

TEST_F(Repair, WritesTheBuiltInDirectoryBigEndian)
{
    ASSERT_EQ(RecoverFISDirTable_Q90RPlus_V284(), 0);
    auto dir = Flash(kDirectory, 0x10000);
    struct {
        const char *name;
        uint32_t base, size, datalen;
    } want[] = {{"RedBoot", 0xFFF00000, 0x40000, 0x3A448},        {"zImage", 0xFFE00000, 0xD0000, 0xC5EDA},
                {"rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C},          {"vendor", 0xFFED0000, 0x10000, 0x10000},
                {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000}, {"FIS Directory", 0xFFFF0000, 0x10000, 0x600}};
    for (size_t i = 0; i < 6; ++i) {
        size_t at = i * 256;
        EXPECT_STREQ(reinterpret_cast<const char *>(&dir[at]), want[i].name);
        EXPECT_EQ(Word(dir, at + 16), want[i].base);
        EXPECT_EQ(Word(dir, at + 20), want[i].base) << "memory base equals flash base";
        EXPECT_EQ(Word(dir, at + 24), want[i].size);
        EXPECT_EQ(Word(dir, at + 28), 0u);
        EXPECT_EQ(Word(dir, at + 32), want[i].datalen);
        EXPECT_EQ(Word(dir, at + 252), 0u);
    }
    EXPECT_EQ(dir[1536], 0xFF) << "no end record: erased flash ends the directory";
    EXPECT_EQ(Events("mtd5", "lock").size(), 1u) << "locked again";
}

TEST_F(Repair, FailedWriteOrEraseLeavesTheOldDirectory)
{
    auto before = Image();
    for (const char *fault : {"fail write mtd5 1 EIO", "fail erase mtd5 1 EIO"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(server_.Inject(fault));
        EXPECT_EQ(RecoverFISDirTable_Q90RPlus_V284(), -1);
        EXPECT_TRUE(Image() == before);
        ASSERT_TRUE(server_.ClearFaults());
    }

    // A read-back that differs: the directory is read whole to be saved, then again to be
    // checked; a bit flipped in the check's first chunk.
    size_t reads = Events("mtd5", "read").size();
    ASSERT_EQ(RecoverFISDirTable_Q90RPlus_V284(), 0);
    size_t perCall = Events("mtd5", "read").size() - reads;
    before = Image();
    ASSERT_TRUE(server_.Inject("flip mtd5 " + std::to_string(perCall / 2 + 1) + " 7 0"));
    EXPECT_EQ(RecoverFISDirTable_Q90RPlus_V284(), -1);
    EXPECT_TRUE(Image() == before);
    ASSERT_TRUE(server_.ClearFaults());

    // A partial write is continued, not a failure.
    ASSERT_TRUE(server_.Inject("short mtd5 1 100"));
    EXPECT_EQ(RecoverFISDirTable_Q90RPlus_V284(), 0);
    EXPECT_EQ(Word(Flash(kDirectory, 1536), 5 * 256 + 32), 0x600u);
}

} // namespace
