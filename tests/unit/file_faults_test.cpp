// A directory or a FIFO in a settings file's place: every operation refuses it with its code and
// leaves nothing beside it; a link to a regular file still serves. Full disks, unreadable
// files and refused owners or renames are tested in tests/appliance/file_faults_test.cpp.
#include <quor/error.h>
#include <quor/file.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_fixture.h"
#include "file_operations.h"

using quor::test::changes;
using quor::test::reads;

namespace {

class DirectoryInPlace : public quor::test::FileTest {};

} // namespace

TEST_F(DirectoryInPlace, IsRefusedByEveryOperation)
{
    ASSERT_EQ(mkdir(path().c_str(), 0755), 0);
    for (const auto &change : changes()) {
        SLIBErrorSetCode(0);
        EXPECT_EQ(change.call(path().c_str()), -1) << change.name;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED) << change.name;
        EXPECT_EQ(entries(), std::vector<std::string>{"conf"}) << change.name;
    }
    for (const auto &read : reads()) {
        SLIBErrorSetCode(0);
        EXPECT_EQ(read.call(path().c_str()), -1) << read.name;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED) << read.name;
    }
}

// A FIFO at a settings path would hold any open or read for ever; every operation refuses it
// as it refuses a directory. A link to a regular file, as the unit has some, still serves.
TEST_F(DirectoryInPlace, FifoIsRefusedWithoutWaitingAndALinkToAFileServes)
{
    ASSERT_EQ(mkfifo(path().c_str(), 0644), 0);
    for (const auto &change : changes()) {
        SLIBErrorSetCode(0);
        EXPECT_EQ(change.call(path().c_str()), -1) << change.name;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED) << change.name;
        EXPECT_EQ(entries(), std::vector<std::string>{"conf"}) << change.name;
    }
    for (const auto &read : reads()) {
        SLIBErrorSetCode(0);
        EXPECT_EQ(read.call(path().c_str()), -1) << read.name;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED) << read.name;
    }
    struct stat st {};
    ASSERT_EQ(lstat(path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    put("key=1\n", "real");
    ASSERT_EQ(symlink(path("real").c_str(), path("link").c_str()), 0);
    char value[8] = {};
    EXPECT_EQ(SLIBFileGetKeyValue(path("link").c_str(), "key", value, sizeof value, 0), 2);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(SLIBFileSetKeyValue(path("link").c_str(), "key", "2", nullptr), 1);
}
