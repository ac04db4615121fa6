// The record store on file systems of its own (full, too small, read-only), mounted in a
// private namespace. Everything else about the store is tested in tests/unit/bdb_test.cpp.
#include <gtest/gtest.h>

#include <quor/bdb.h>
#include <quor/error.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "support/private_ns.h"

TEST(RecordStore, FullAndReadOnlyFileSystems)
{
    quor::test::RunPrivate({}, [] {
        // A file system too small for a store's first pages, and one that is read-only.
        ASSERT_EQ(mkdir("/tmp/full", 0755), 0);
        ASSERT_EQ(mount("tmpfs", "/tmp/full", "tmpfs", 0, "size=4k"), 0);
        EXPECT_EQ(QUORBDbOpen("/tmp/full/s.db", O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC), nullptr);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_DISK_FULL);

        // Room for the store but not for its records: the writes fail when pages go out.
        ASSERT_EQ(mkdir("/tmp/small", 0755), 0);
        ASSERT_EQ(mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=64k"), 0);
        RecordStore *s = QUORBDbOpen("/tmp/small/s.db", O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC);
        ASSERT_NE(s, nullptr);
        std::string value(2000, 'v');
        int rc = 0, i = 0;
        for (; i < 2000 && rc == 0; ++i) {
            std::string key = "user" + std::to_string(i);
            rc = QUORBDbSet(s, key.c_str(), static_cast<int>(key.size() + 1), value.data(),
                            static_cast<int>(value.size()));
        }
        // Records go to the library's cache; a put that must write a page out, or the flush,
        // fails. The library reports a page it could not write as an I/O error.
        if (rc == 0)
            rc = QUORBDbDeprecatedSet(s, 1);
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(SLIBErrorGet() == QUOR_ERR_IO || SLIBErrorGet() == QUOR_ERR_DISK_FULL) << SLIBErrorGet();
        EXPECT_EQ(QUORBDbClose(s), 0); // frees the handle whatever the library says

        ASSERT_EQ(mkdir("/tmp/ro", 0755), 0);
        ASSERT_EQ(mount("tmpfs", "/tmp/ro", "tmpfs", MS_RDONLY, "size=64k"), 0);
        EXPECT_EQ(QUORBDbOpen("/tmp/ro/s.db", O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC), nullptr);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    });
}
