// A simulated flash served in a fresh temporary directory, for tests that touch flash devices.
#pragma once

#include "sim/flash/flash_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quor::test {

// 2 MiB of NOR flash at 0xFFE00000 in 64 KiB blocks, laid out as a unit leaves the factory.
inline const char *kFlashLayout = R"(mode redboot
base 0xFFE00000
size 0x200000
erasesize 0x10000
mtd0 0xFFF00000 0x40000   # RedBoot
mtd1 0xFFE00000 0xD0000   # zImage
mtd2 0xFFF40000 0xB0000   # rd.gz
mtd3 0xFFED0000 0x10000   # vendor
mtd4 0xFFEE0000 0x10000   # RedBoot Config
mtd5 0xFFFF0000 0x10000   # FIS directory
)";
inline constexpr uint32_t kFlashBase = 0xFFE00000;
inline constexpr uint32_t kFlashSize = 0x200000;
inline constexpr uint32_t kEraseSize = 0x10000;

class SimFlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!sim::flash::FuseUsable(&why))
            GTEST_SKIP() << "simulated flash needs FUSE: " << why;
        dir_.write("layout", Layout());
        PrepareImage();
        ASSERT_TRUE(Start()) << why_;
    }
    void TearDown() override
    {
        if (!server_.Running())
            return;
        std::string why;
        EXPECT_TRUE(server_.Stop(&why)) << why;
        EXPECT_FALSE(sim::flash::MountLeft(MountDir()));
    }

    // Overridable: the layout text and the image the server starts from.
    virtual std::string Layout() const { return kFlashLayout; }
    virtual void PrepareImage() {}

    bool Start(std::vector<std::string> faults = {})
    {
        sim::flash::Options o;
        o.image = ImagePath();
        o.layout = dir_.file("layout");
        o.mount = MountDir();
        o.faults = std::move(faults);
        return server_.Start(o, &why_);
    }

    std::string ImagePath() const { return dir_.file("flash.img"); }
    std::string MountDir() const { return dir_.file("dev"); }
    std::string Dev(int n) const { return server_.Device(n); }

    std::vector<unsigned char> Image() const
    {
        std::ifstream in(ImagePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Bytes of the image at a flash address.
    std::vector<unsigned char> Flash(uint32_t address, size_t len) const
    {
        auto img = Image();
        size_t off = address - kFlashBase;
        if (off + len > img.size())
            return {};
        return {img.begin() + static_cast<long>(off), img.begin() + static_cast<long>(off + len)};
    }
    void WriteImage(const std::vector<unsigned char> &bytes) const
    {
        std::ofstream out(ImagePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Journal lines of one operation on one device.
    std::vector<sim::flash::Event> Events(const std::string &dev, const std::string &op) const
    {
        std::vector<sim::flash::Event> out;
        for (const auto &line : server_.Journal()) {
            auto e = sim::flash::ParseEvent(line);
            if (e["dev"] == dev && e["op"] == op)
                out.push_back(e);
        }
        return out;
    }

    TempDir dir_;
    sim::flash::Server server_;
    std::string why_;
};

} // namespace quor::test
