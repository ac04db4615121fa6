// What the record store keeps in binary, byte for byte. Meta and id index values are one 4-byte
// int in the byte order of the machine that made the store (a store is a cache of that machine's
// plain files); list records keep the appliance's 32-bit big-endian layout on every host. The
// cross run executes these on a big-endian and on a 32-bit target, where a layout borrowed from
// a 64-bit little-endian build host shows. The id index records of the user and group
// databases, which live at the unit's fixed paths, are checked in
// tests/appliance/bdb_stored_bytes_test.cpp.
#include <quor/bdb.h>
#include <quor/error.h>
#include <quor/group.h>
#include <quor/list.h>
#include <quor/user.h>

#include "support/temp_dir.h"
#include "unit/bdb_stored_bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <vector>

using quor::test::TempDir;

namespace {

using quor::test::Native32;
using quor::test::Put;
using quor::test::Raw;

// The keys as the file format has them, spelled out rather than taken from the header.
const std::string kSync("#QUOR@SYNC@TIME", 15);
const std::string kDeprecated("#QUOR@DEPRECATED\0", 17);
const std::string kExpire("#QUOR@EXPIRE@TIME", 17);
const std::string kNotFound = "<" + std::to_string(QUOR_ERR_NOT_FOUND) + ">";

struct Store {
    RecordStore *s;
    explicit Store(const std::string &path, int dup = 1)
        : s(QUORBDbOpen(path.c_str(), O_RDWR | O_CREAT, dup, QUOR_BDB_MODE_PUBLIC))
    {
    }
    ~Store()
    {
        if (s)
            QUORBDbClose(s);
    }
};

} // namespace

TEST(StoredBytes, MetaRecordsAreFourByteIntsInTheMachinesOrder)
{
    TempDir dir;
    Store st(dir.file("s.db"));
    ASSERT_NE(st.s, nullptr);

    // Written: every byte of the value differs, so an order or a width of its own shows.
    ASSERT_EQ(QUORBDbConfSyncTimeSet(st.s, 0x01020304), 0);
    ASSERT_EQ(QUORBDbDeprecatedSet(st.s, 1), 0);
    EXPECT_EQ(Raw(st.s, kSync), Native32(0x01020304));
    EXPECT_EQ(Raw(st.s, kDeprecated), Native32(1));
    // The key lengths are part of the format: the other spelling of each key is another key.
    EXPECT_EQ(Raw(st.s, kSync + '\0'), kNotFound);
    EXPECT_EQ(Raw(st.s, kDeprecated.substr(0, 16)), kNotFound);

    const auto before = static_cast<uint32_t>(time(nullptr));
    ASSERT_EQ(QUORBDbDomainExpireTimeSet(st.s), 0);
    const auto after = static_cast<uint32_t>(time(nullptr));
    std::string expire = Raw(st.s, kExpire);
    ASSERT_EQ(expire.size(), 4u);
    EXPECT_TRUE(expire == Native32(before) || expire == Native32(after));
    EXPECT_EQ(Raw(st.s, kExpire + '\0'), kNotFound);

    // Read: hand-written values come back as the ints they spell, the top bit included.
    ASSERT_EQ(Put(st.s, kSync, Native32(0xF1E2D3C4)), 0);
    int t = 0;
    ASSERT_EQ(QUORBDbConfSyncTimeGet(st.s, &t), 0);
    EXPECT_EQ(static_cast<uint32_t>(t), 0xF1E2D3C4u);
    EXPECT_EQ(QUORBDbIsNeedToRebuild(st.s, static_cast<int>(0xF1E2D3C4u)), 0);
    ASSERT_EQ(Put(st.s, kDeprecated, Native32(0)), 0);
    EXPECT_EQ(QUORBDbDeprecatedGet(st.s), 0);
    const auto now = static_cast<uint32_t>(time(nullptr));
    ASSERT_EQ(Put(st.s, kExpire, Native32(now - 10)), 0);
    EXPECT_EQ(QUORBDbDomainIsNeedToRebuild(st.s), 0);
    ASSERT_EQ(Put(st.s, kExpire, Native32(now - 1000)), 0);
    EXPECT_EQ(QUORBDbDomainIsNeedToRebuild(st.s), 1);

    // A value of a wider int (a 64-bit time, a long) is not taken for one.
    ASSERT_EQ(Put(st.s, kSync, Native32(7) + std::string(4, '\0')), 0);
    EXPECT_EQ(QUORBDbConfSyncTimeGet(st.s, &t), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_RECORD_FORMAT);
}

TEST(StoredBytes, ListRecordUnderItsKeyHasTheAppliancesLayout)
{
    TempDir dir;
    Store st(dir.file("share.db"), 0);
    ASSERT_NE(st.s, nullptr);
    PSLIBSZLIST list = PslSLIBSzListAlloc(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(SLIBSzListPush(&list, "alice"), 0);
    ASSERT_EQ(SLIBSzListPush(&list, "bob"), 1);
    ASSERT_EQ(QUORListDBSet(st.s, "Global", list), 0);
    SLIBSzListFree(list);

    // 512 bytes: a 24-byte header and 4-byte offsets, big-endian; the strings from the top
    // down, the first pushed highest; the last byte is the empty marker.
    std::vector<unsigned char> want(512, 0);
    const unsigned char header[] = {
        0x00, 0x00, 0x02, 0x00, // allocSize 512
        0x00, 0x00, 0x00, 0x02, // count 2
        0x00, 0x00, 0x01, 0xD5, // free: 501 - 32
        0x00, 0x00, 0x00, 0x00, // sortMode
        0x00, 0x00, 0x01, 0xF5, // strTop 501
        0x00, 0x00, 0x01, 0xFF, // emptyMarker 511
        0x00, 0x00, 0x01, 0xF9, // "alice" at 505
        0x00, 0x00, 0x01, 0xF5, // "bob" at 501
    };
    std::memcpy(want.data(), header, sizeof header);
    std::memcpy(want.data() + 501, "bob\0alice\0", 10);

    // The key is '#', the name in lower case and its NUL.
    std::string got = Raw(st.s, std::string("#global\0", 8));
    EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.end()), want);
}
