// What a user change carries into the services that name users: the network-backup accounts
// ("root"/"admin", "rsync": the rsync daemon's auth users, its secrets and the smmsp group) and
// the AFP guest setting. On the unit's fixed paths, in a private namespace.
#include <quor/backup.h>
#include <quor/error.h>
#include <quor/user.h>

#include "support/account_files.h"
#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <crypt.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

namespace fs = std::filesystem;
using quor::test::RunPrivate;

// The daemon's restart pause would make every change of a backup account take seconds.
extern "C" unsigned int sleep(unsigned int) noexcept
{
    return 0;
}

using quor::test::files::LineOf;
using quor::test::files::Read;
using quor::test::files::Write;

namespace {

const std::vector<std::string> kDirs = {"/etc", "/etc.defaults", "/var", "/usr/quor"};

// A unit with root, the administrator and the guest account, the rsync daemon's files, a
// recording stand-in for its service script and the AFP configuration given.
void Seed(const std::string &afpd)
{
    Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"
                         "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
                         "guest:x:1025:100:Guest:/var/services/homes/guest:/bin/sh\n");
    Write("/etc/shadow", "root:*:19000:0:99999:7:::\nadmin:*:19000:0:99999:7:::\nguest:*:19000:0:99999:7:::\n", 0640);
    Write("/etc/group", "root:x:0:\nsmmsp:x:25:\nusers:x:100:\n");
    Write("/etc/group_desc", "");
    Write("/etc/gshadow", "");
    Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1024$\nadmin:31:\n");
    Write(QUOR_SMBPASSWD_FILE, "", 0600);
    Write("/etc.defaults/quorinfo.conf", "guestsupport=\"yes\"\n");
    Write("/etc/quorinfo.conf", "userHomeEnable=\"no\"\n");
    Write(QUOR_RSYNCD_CONF, "uid = root\nauth users = root\nsecrets file = /etc/rsyncd.secrets\n");
    Write(QUOR_RSYNCD_SECRETS, "root:kept-secret\n", 0640);
    Write(QUOR_RSYNCD_SCRIPT, "#!/bin/sh\necho \"$1\" >> /tmp/rsyncd.calls\n", 0755);
    if (!afpd.empty())
        Write(QUOR_AFPD_CONF, afpd);
}

// Adds (old NULL) or updates/renames a user; the result of QUORUserSet.
int Set(const char *oldName, const char *name, const char *passwd, int uid = -1)
{
    PUserRecord u = nullptr;
    if (QUORUserAlloc(&u, name, passwd, uid, -1, "", nullptr, "/bin/sh", -1, 0, "", 0) != 0)
        return -2;
    u->szHomeDir = nullptr;
    int r = QUORUserSet(oldName, u);
    std::free(u);
    return r;
}

std::string StoredHash(const char *name)
{
    PUserRecord u = nullptr;
    std::string hash = QUORUserGet(name, &u) == 0 ? u->szPasswd : "";
    std::free(u);
    return hash;
}

std::string AuthUsers()
{
    const std::string conf = Read(QUOR_RSYNCD_CONF);
    std::size_t at = conf.find("auth users =");
    return at == std::string::npos ? "" : conf.substr(at, conf.find('\n', at) - at);
}

// The secret part of an rsync account's line: the daemon's DES crypt of the password, "|", then
// the scrambled password in Base64.
std::string CryptPart(const std::string &secretsLine)
{
    std::size_t colon = secretsLine.find(':'), bar = secretsLine.find('|');
    if (colon == std::string::npos || bar == std::string::npos)
        return "";
    return secretsLine.substr(colon + 1, bar - colon - 1);
}

} // namespace

TEST(UserServices, BackupAccountsFollowAddsRenamesAndPasswords)
{
    RunPrivate(kDirs, [] {
        Seed("");
        // An ordinary account touches none of it, and the daemon is left alone.
        ASSERT_EQ(Set(nullptr, "alice", "pw-a"), 0) << std::hex << SLIBErrorGet();
        EXPECT_EQ(AuthUsers(), "auth users = root");
        EXPECT_FALSE(fs::exists("/tmp/rsyncd.calls"));

        // A new "rsync" account: listed, its secret made from the password, in the smmsp group,
        // with the daemon stopped around the change.
        ASSERT_EQ(Set(nullptr, "rsync", "Backup-1"), 0) << std::hex << SLIBErrorGet();
        EXPECT_EQ(AuthUsers(), "auth users = root,rsync");
        EXPECT_EQ(CryptPart(LineOf(QUOR_RSYNCD_SECRETS, "rsync")), crypt("Backup-1", "wemz"));
        EXPECT_EQ(LineOf("/etc/group", "smmsp"), "smmsp:x:25:rsync");
        EXPECT_EQ(Read("/tmp/rsyncd.calls"), "stop\nstart\n");

        // Updated with its stored hash (password unchanged): the secret is kept as it was.
        const std::string before = LineOf(QUOR_RSYNCD_SECRETS, "rsync");
        ASSERT_EQ(Set("rsync", "rsync", StoredHash("rsync").c_str()), 0);
        EXPECT_EQ(LineOf(QUOR_RSYNCD_SECRETS, "rsync"), before);

        // A new password gives a new secret.
        ASSERT_EQ(Set("rsync", "rsync", "Backup-2"), 0);
        EXPECT_EQ(CryptPart(LineOf(QUOR_RSYNCD_SECRETS, "rsync")), crypt("Backup-2", "wemz"));

        // Renamed to an ordinary name: it leaves the daemon's lists and the group.
        ASSERT_EQ(Set("rsync", "bob", "Backup-2"), 0);
        EXPECT_EQ(AuthUsers(), "auth users = root");
        EXPECT_EQ(LineOf(QUOR_RSYNCD_SECRETS, "rsync"), "");
        EXPECT_EQ(LineOf("/etc/group", "smmsp"), "smmsp:x:25:");

        // And back: an ordinary account renamed to a backup name is added under the new name.
        ASSERT_EQ(Set("bob", "rsync", "Backup-3"), 0);
        EXPECT_EQ(AuthUsers(), "auth users = root,rsync");
        EXPECT_EQ(CryptPart(LineOf(QUOR_RSYNCD_SECRETS, "rsync")), crypt("Backup-3", "wemz"));

        // The administrator is the daemon's "root": a new password replaces the secret of
        // "root" (no "admin" line ever appears), and an update with the stored hash keeps it.
        ASSERT_EQ(Set("admin", "admin", "Admin-1", 1024), 0);
        const std::string rootLine = LineOf(QUOR_RSYNCD_SECRETS, "root");
        EXPECT_EQ(CryptPart(rootLine), crypt("Admin-1", "wemz"));
        ASSERT_EQ(Set("admin", "admin", StoredHash("admin").c_str(), 1024), 0);
        EXPECT_EQ(LineOf(QUOR_RSYNCD_SECRETS, "root"), rootLine);
        EXPECT_EQ(LineOf(QUOR_RSYNCD_SECRETS, "admin"), "");
        EXPECT_EQ(AuthUsers(), "auth users = root,rsync");
    });
}

TEST(UserServices, GuestPasswordSwitchesTheAfpGuestLogin)
{
    const std::string kUams = "- -tcp -noddp -uamlist uams_noguest.so,uams_dhx.so -nosavepassword\n";
    RunPrivate(kDirs, [&] {
        Seed("# afpd settings\n" + kUams);
        fs::permissions(QUOR_AFPD_CONF, fs::perms(0640));
        // A password on "guest" turns the guest login on, an empty one off again.
        ASSERT_EQ(Set("guest", "guest", "pw", 1025), 0) << std::hex << SLIBErrorGet();
        EXPECT_EQ(Read(QUOR_AFPD_CONF),
                  "# afpd settings\n- -tcp -noddp -uamlist uams_guest.so,uams_dhx.so -nosavepassword\n");
        ASSERT_EQ(Set("guest", "guest", "", 1025), 0);
        EXPECT_EQ(Read(QUOR_AFPD_CONF), "# afpd settings\n" + kUams);
        EXPECT_FALSE(fs::exists(QUOR_AFPD_CONF ".tmp"));

        // Only the account named exactly "guest" does so.
        ASSERT_EQ(Set(nullptr, "Guest2", "pw"), 0);
        ASSERT_EQ(Set("Guest2", "GUEST3", "pw"), 0);
        EXPECT_EQ(Read(QUOR_AFPD_CONF), "# afpd settings\n" + kUams);

        // Without a "-uamlist" line the file is left alone and no copy remains.
        Write(QUOR_AFPD_CONF, "- -tcp -noddp\n");
        ASSERT_EQ(Set("guest", "guest", "pw", 1025), 0);
        EXPECT_EQ(Read(QUOR_AFPD_CONF), "- -tcp -noddp\n");
        EXPECT_FALSE(fs::exists(QUOR_AFPD_CONF ".tmp"));

        // Without the file the user change still succeeds.
        fs::remove(QUOR_AFPD_CONF);
        ASSERT_EQ(Set("guest", "guest", "pw2", 1025), 0);
        EXPECT_FALSE(fs::exists(QUOR_AFPD_CONF));
        EXPECT_NE(LineOf("/etc/shadow", "guest"), "");
    });
}
