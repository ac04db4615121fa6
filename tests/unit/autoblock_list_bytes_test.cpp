// The auto-block list byte for byte: entries are the block time as a big-endian unsigned
// 32-bit count (the unit's own order, kept on every host so the unit's services and the
// simulator read one file) and the address as inet_aton stores it. Expected bytes are written
// out by hand, never made with the list's own encoder, so a change of order or width fails on
// one of the cross run's targets. The list file at its fixed path after an add is checked in
// tests/appliance/autoblock_list_bytes_test.cpp.
#include <quor/autoblock.h>
#include <quor/error.h>

#include "autoblock/autoblock_entry.h"
#include "support/temp_dir.h"
#include "unit/autoblock_list_bytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

using quor::test::TempDir;

using quor::test::Entry;
using quor::test::kDay;
using quor::test::ReadAll;
using quor::test::WriteAll;

namespace {

uint32_t Addr(const char *dotted)
{
    struct in_addr a {};
    EXPECT_NE(inet_aton(dotted, &a), 0) << dotted;
    return a.s_addr;
}

} // namespace

TEST(AutoBlockListBytes, EntryEncodesAndDecodesByteForByte)
{
    const struct {
        uint32_t time;
        const char *addr;
        std::string bytes;
    } cases[] = {
        {0x5F3E2D1C, "10.1.2.3", Entry(0x5F3E2D1C, {10, 1, 2, 3})},
        {0x5F3E2D1C, "10.1.2.3", std::string("\x5F\x3E\x2D\x1C\x0A\x01\x02\x03", 8)},
        // Past 2038 and at the top of the range: the count is unsigned.
        {0x80000001, "192.168.0.255", std::string("\x80\x00\x00\x01\xC0\xA8\x00\xFF", 8)},
        {0xFFFFFFFF, "255.255.255.254", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 8)},
    };
    for (const auto &c : cases) {
        unsigned char out[quor::autoblock::kEntrySize];
        quor::autoblock::Encode(AutoBlockEntry{c.time, Addr(c.addr)}, out);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), sizeof out), c.bytes) << c.addr;
        AutoBlockEntry e = quor::autoblock::Decode(reinterpret_cast<const unsigned char *>(c.bytes.data()));
        EXPECT_EQ(e.time, c.time) << c.addr;
        EXPECT_EQ(e.addr, Addr(c.addr)) << c.addr;
    }
}

TEST(AutoBlockListBytes, ScanCopiesLiveEntriesAsTheyAre)
{
    // Times chosen so that reading them in the other byte order changes which entries lapse:
    // 0x65000001 read backwards is in 1978, and 0x000000F0 backwards is in 2097.
    const std::string recent = Entry(0x65000001, {10, 0, 0, 1});
    const std::string empty(8, '\0');
    const std::string asked = Entry(0x90000000, {10, 0, 0, 9}); // the address scanned for
    const std::string old = Entry(0x000000F0, {10, 0, 0, 4});
    const std::string late = Entry(0x90000000, {10, 0, 0, 5}); // past 2038
    const std::string list = recent + empty + asked + old + late;

    const struct {
        const char *what;
        uint32_t now, expire;
        std::string copied;
    } cases[] = {
        {"a day after the recent one, two days' expiry", 0x65000001 + kDay, 2 * kDay, recent + late},
        {"no expiry", 0x65000001 + kDay, 0, recent + old + late},
        {"a day after the late one (now above 2^31)", 0x90000000 + kDay, 2 * kDay, late},
    };
    TempDir dir;
    const std::string in = dir.file("quorIPs.deny");
    WriteAll(in, list);
    const struct in_addr target = {Addr("10.0.0.9")};
    for (const auto &c : cases) {
        const std::string outPath = dir.file("out");
        int out = open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(out, 0);
        AutoBlockMmapParam p{};
        p.prot = PROT_READ;
        p.flags = MAP_SHARED;
        p.type = AUTOBLOCK_SCAN_COPY;
        p.lockMode = LOCK_EX | LOCK_NB;
        p.openFlags = O_RDONLY;
        p.size = static_cast<int>(list.size());
        p.now = static_cast<int>(c.now);
        p.expire = static_cast<int>(c.expire);
        p.path = in.c_str();
        EXPECT_EQ(AutoBlockIMmapProcess(&p, out, &target), 0) << c.what; // the address was listed
        close(out);
        EXPECT_EQ(ReadAll(outPath), c.copied) << c.what;
    }
    EXPECT_EQ(ReadAll(in), list); // a copy leaves the list alone
}
