// Network-backup accounts: the "auth users" line, the secrets file and the daemon around them.
#include <quor/backup.h>
#include <quor/error.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "support/private_ns.h"
#include "svc_support.h"

using quor::test::RunPrivate;
namespace svc = quor::test::svc;

namespace {

// A stand-in service script: records each call, and fails when told to.
void standInScript()
{
    // Each call appends the script's first argument to /tmp/rsyncd.calls, and the script exits
    // non-zero while /tmp/rsyncd.fail exists. Tests read the calls file to see the order of stop
    // and start.
    std::filesystem::create_directories("/usr/quor/etc/rc.d");
    svc::write(QUOR_RSYNCD_SCRIPT, "#!/bin/sh\necho \"$1\" >> /tmp/rsyncd.calls\n[ ! -e /tmp/rsyncd.fail ]\n");
    chmod(QUOR_RSYNCD_SCRIPT, 0755);
}

// Returns the "auth users =" line without its newline, or an empty string when there is none. If
// the line is the last one and has no newline, find gives npos and substr takes the rest of the
// text.
std::string authLine()
{
    const std::string conf = svc::read(QUOR_RSYNCD_CONF);
    std::size_t at = conf.find("auth users =");
    return at == std::string::npos ? "" : conf.substr(at, conf.find('\n', at) - at);
}

} // namespace

TEST(NetBackup, AuthUsersLineEdits)
{
    RunPrivate({"/etc"}, [] {
        svc::write(QUOR_RSYNCD_CONF, "uid = root\nauth users = a,B,c\nread only = no\n");
        // The old name "b" matches the listed "B" regardless of case, and the new name takes its
        // place in the list.
        ASSERT_EQ(NetBackupSetAuthUser("b", "d", NETBKP_OP_MODIFY), 0);
        EXPECT_EQ(authLine(), "auth users = a,d,c");
        ASSERT_EQ(NetBackupSetAuthUser(nullptr, "A", NETBKP_OP_ADD), 0);
        EXPECT_EQ(authLine(), "auth users = a,d,c") << "already listed, in another case";
        // An old name that is not listed makes the modify append the new name at the end.
        ASSERT_EQ(NetBackupSetAuthUser("x", "e", NETBKP_OP_MODIFY), 0);
        EXPECT_EQ(authLine(), "auth users = a,d,c,e");
        svc::write(QUOR_RSYNCD_CONF, "auth users = only\n");
        ASSERT_EQ(NetBackupSetAuthUser("only", nullptr, NETBKP_OP_DELETE), 0);
        EXPECT_EQ(svc::read(QUOR_RSYNCD_CONF), "auth users =\n");
        svc::write(QUOR_RSYNCD_CONF, "uid = root\n");
        // When the file has no such line, one is appended after the existing text.
        ASSERT_EQ(NetBackupSetAuthUser(nullptr, "root", NETBKP_OP_ADD), 0);
        EXPECT_EQ(svc::read(QUOR_RSYNCD_CONF), "uid = root\nauth users = root\n");
        // A comma would add a second user, and a newline would add a configuration line of its
        // own. Such names, and the empty name, fail with QUOR_ERR_BAD_PARAMETER.
        for (const char *bad : {"x,admin", "x\nsecrets file = /tmp/mine", ""}) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(NetBackupSetAuthUser(nullptr, bad, NETBKP_OP_ADD), -1) << bad;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        }
        // An operation code outside the known ones fails, and the file stays exactly as it was.
        EXPECT_EQ(NetBackupSetAuthUser(nullptr, "x", 4), -1);
        EXPECT_EQ(svc::read(QUOR_RSYNCD_CONF), "uid = root\nauth users = root\n");
    });
}

TEST(NetBackup, SecretsLinesAreFoundByTheWholeName)
{
    RunPrivate({"/etc"}, [] {
        // The first set creates the secrets file, owned by root with group id 25 and mode 0640.
        ASSERT_EQ(NetBackupSetRsyncdSecrets(nullptr, "jimbob", "s1"), 0);
        struct stat st {};
        ASSERT_EQ(stat(QUOR_RSYNCD_SECRETS, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 25u);
        char out[64];
        // Lookups compare the whole name before the colon, so "bob" does not find the jimbob line.
        EXPECT_EQ(QUORNetBackupGetServerPasswd("bob", out, sizeof out), -1) << "bob is not jimbob";
        const std::string longName = "a-name-of-twenty-chars";
        ASSERT_EQ(NetBackupSetRsyncdSecrets(nullptr, longName.c_str(), "long"), 0);
        // A name that extends another by one character gets a line of its own, and looking up the
        // shorter name returns only its own secret.
        ASSERT_EQ(NetBackupSetRsyncdSecrets(nullptr, (longName + "x").c_str(), "longer"), 0);
        ASSERT_EQ(QUORNetBackupGetServerPasswd(longName.c_str(), out, sizeof out), 0);
        EXPECT_STREQ(out, "long");
        // Renaming jimbob to bob rewrites that line in place, which is why bob is the first line
        // in the expected file.
        ASSERT_EQ(NetBackupSetRsyncdSecrets("jimbob", "bob", "s2"), 0);
        ASSERT_EQ(NetBackupSetRsyncdSecrets(nullptr, "bob", "s3"), 0) << "a second set keeps one line";
        EXPECT_EQ(svc::read(QUOR_RSYNCD_SECRETS), "bob:s3\n" + longName + ":long\n" + longName + "x:longer\n");
        ASSERT_EQ(NetBackupDelSecret(longName.c_str()), 0);
        EXPECT_EQ(svc::read(QUOR_RSYNCD_SECRETS), "bob:s3\n" + longName + "x:longer\n");
        // Deleting a name that has no line still returns 0.
        EXPECT_EQ(NetBackupDelSecret("nobody"), 0);

        // The secret of "admin" is that of the rsync account "root".
        ASSERT_EQ(NetBackupSetRsyncdSecrets(nullptr, "root", "crypt|YWJj"), 0);
        ASSERT_EQ(QUORNetBackupGetServerPasswd("admin", out, sizeof out), 0);
        EXPECT_STREQ(out, "crypt|YWJj");

        // A file made readable by others is closed again by the next change.
        chmod(QUOR_RSYNCD_SECRETS, 0666);
        ASSERT_EQ(NetBackupSetRsyncdSecrets("bob", "bob", "s4"), 0);
        EXPECT_EQ(svc::mode_of(QUOR_RSYNCD_SECRETS), 0640u);

        const std::string before = svc::read(QUOR_RSYNCD_SECRETS);
        // A newline in the name or in the secret, a secret of 3100 characters, or a null secret is
        // refused, and the check after shows the file unchanged.
        EXPECT_EQ(NetBackupSetRsyncdSecrets(nullptr, "eve", "x\nroot:known"), -1);
        EXPECT_EQ(NetBackupSetRsyncdSecrets(nullptr, "eve\nroot", "known"), -1);
        EXPECT_EQ(NetBackupSetRsyncdSecrets(nullptr, "eve", std::string(3100, 's').c_str()), -1);
        EXPECT_EQ(NetBackupSetRsyncdSecrets(nullptr, "eve", nullptr), -1);
        EXPECT_EQ(svc::read(QUOR_RSYNCD_SECRETS), before);
    });
}

TEST(NetBackup, ThePasswordChangeStartsTheDaemonAgainOnEveryPath)
{
    RunPrivate({"/etc", "/usr/quor"}, [] {
        standInScript();
        svc::write(QUOR_RSYNCD_CONF, "auth users = rsync\n");
        // Stop is issued before the change and start after it. root is added to the auth users,
        // and a secrets file line is added to the configuration.
        ASSERT_EQ(QUORNetBackupSetServerPasswd(nullptr, "admin", "c|YQ==", NETBKP_OP_ADD), 0);
        EXPECT_EQ(svc::read("/tmp/rsyncd.calls"), "stop\nstart\n");
        EXPECT_EQ(svc::read(QUOR_RSYNCD_CONF), "auth users = rsync,root\nsecrets file = /etc/rsyncd.secrets\n");
        EXPECT_EQ(svc::read(QUOR_RSYNCD_SECRETS), "root:c|YQ==\n");

        // The change fails after the stop (a comma in the name): the daemon runs again.
        unlink("/tmp/rsyncd.calls");
        // A comma in the new name fails the change after the stop, yet start is still issued.
        EXPECT_EQ(QUORNetBackupSetServerPasswd("admin", "x,y", "c|Yg==", NETBKP_OP_MODIFY), -1);
        EXPECT_EQ(svc::read("/tmp/rsyncd.calls"), "stop\nstart\n");

        unlink("/tmp/rsyncd.calls");
        svc::write("/tmp/rsyncd.fail", ""); // a failing script is logged, not fatal
        ASSERT_EQ(QUORNetBackupSetServerPasswd("admin", nullptr, nullptr, NETBKP_OP_DELETE), 0);
        EXPECT_EQ(svc::read("/tmp/rsyncd.calls"), "stop\nstart\n");
        EXPECT_EQ(svc::read(QUOR_RSYNCD_SECRETS), "");
        EXPECT_EQ(authLine(), "auth users = rsync");
        EXPECT_EQ(QUORNetBackupSetServerPasswd(nullptr, "a", nullptr, NETBKP_OP_ADD), -1) << "no secret";
    });
}
