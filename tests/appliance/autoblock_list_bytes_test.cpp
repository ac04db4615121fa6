// The auto-block list file at its fixed path after an add, byte for byte: entries are the
// block time as a big-endian unsigned 32-bit count and the address as inet_aton stores it.
// Runs in a private namespace; the entry codec and the scan are tested in
// tests/unit/autoblock_list_bytes_test.cpp.
#include <quor/autoblock.h>
#include <quor/error.h>

#include "support/private_ns.h"
#include "unit/autoblock_list_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

using quor::test::Entry;
using quor::test::kDay;
using quor::test::ReadAll;
using quor::test::WriteAll;


TEST(AutoBlockListBytes, AddRewritesTheListFileExactly)
{
    quor::test::RunPrivate({"/etc", "/var"}, [] {
        std::filesystem::create_directories("/var/log");
        std::ofstream("/etc/quorinfo.conf") << "autoblock_expriedday=\"2\"\n";
        setenv("USERNAME", "test", 1);
        const auto now = static_cast<uint32_t>(time(nullptr));
        const std::string kept = Entry(now - kDay, {10, 0, 0, 1});
        WriteAll(QUOR_AUTOBLOCK_FILE, kept + std::string(8, '\0') + Entry(now - 3 * kDay, {10, 0, 0, 3}) +
                                          Entry(now - 3600, {172, 16, 254, 2}) + Entry(now - 60, {10, 0, 0, 7}));

        // Re-adding a listed address: the live entry of another address stays byte for byte;
        // the empty, the lapsed and the older entry of the address go; the address comes last.
        const auto before = static_cast<uint32_t>(time(nullptr));
        ASSERT_EQ(QUORAutoBlockIPAdd("172.16.254.2"), 0);
        const auto after = static_cast<uint32_t>(time(nullptr));
        const std::string got = ReadAll(QUOR_AUTOBLOCK_FILE);
        ASSERT_EQ(got.size(), 24u);
        // The block time is the one value the test cannot know in advance: read it from the
        // file as a big-endian count, check it against the clock, and compare every byte.
        const auto *p = reinterpret_cast<const unsigned char *>(got.data()) + 16;
        const uint32_t t = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
        EXPECT_EQ(got, kept + Entry(now - 60, {10, 0, 0, 7}) + Entry(t, {172, 16, 254, 2}));
    });
}
