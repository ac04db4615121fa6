// The id index records of the user and group databases byte for byte: one 4-byte int in the
// byte order of the machine that made the store. The databases live at the unit's fixed paths,
// so this runs in a private namespace; the other stored layouts are tested in
// tests/unit/bdb_stored_bytes_test.cpp.
#include <quor/bdb.h>
#include <quor/error.h>
#include <quor/group.h>
#include <quor/user.h>

#include "support/account_files.h"
#include "support/private_ns.h"
#include "unit/bdb_stored_bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <string>

using quor::test::Native32;
using quor::test::Put;
using quor::test::Raw;

TEST(StoredBytes, IdIndexRecordsAreFourByteIntsInTheMachinesOrder)
{
    namespace files = quor::test::files;
    quor::test::RunPrivate({"/etc", "/var", "/usr/quor"}, [] {
        files::Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"
                                    "alice:x:1030:100::/var/services/homes/alice:/bin/sh\n");
        files::Write("/etc/shadow", "root:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\n", 0640);
        files::Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1030$\nalice:0:\n");
        files::Write(QUOR_SMBPASSWD_FILE, "", 0600);
        files::Write("/etc/group", "#$_@GID__INDEX@_$65600$\nroot:x:0:\nusers:x:100:\nstaff:x:65600:\n");
        files::Write(QUOR_GROUP_DESC_FILE, "");

        PUserDb users = QUORUserDBOpen();
        ASSERT_NE(users, nullptr) << std::hex << SLIBErrorGet();
        const std::string uidKey("#CURRENT_UID", 12);
        EXPECT_EQ(Raw(users->pPWDUID, uidKey), Native32(1030));
        // Read back as the int it spells: allocation goes on after it.
        ASSERT_EQ(Put(users->pPWDUID, uidKey, Native32(1040)), 0);
        EXPECT_EQ(QUORUserGetFreeUid(users), 1041);
        QUORUserDBClose(users);

        PGroupDb groups = QUORGroupDBOpen();
        ASSERT_NE(groups, nullptr) << std::hex << SLIBErrorGet();
        const std::string gidKey("#CURRENT_GID", 12);
        EXPECT_EQ(Raw(groups->pGRPGID, gidKey), Native32(65600));
        ASSERT_EQ(Put(groups->pGRPGID, gidKey, Native32(65700)), 0);
        EXPECT_EQ(QUORGroupGetFreeGid(groups), 65701);
        QUORGroupDBClose(groups);
    });
}
