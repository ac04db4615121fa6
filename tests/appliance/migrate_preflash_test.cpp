// The service fix-ups that run before the flash is written, on the files an older build left.
// Each case states the file after the step; a second run must leave it as it is, because the
// run can be tried again after a failure and no step records that it ran.
#include "updater/migrate/migrate.h"

#include <quor/backup.h>
#include <quor/file.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/private_ns.h"
#include "svc_support.h"

using quor::test::RunPrivate;
namespace svc = quor::test::svc;

namespace {

constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
constexpr const char *kGroup = "/etc/group";

// Runs a step twice and returns the file after the first run; the second must not change it.
std::string twice(const std::function<void()> &step, const std::string &path)
{
    // The first run is the reference: the file it leaves is returned, and the second run is
    // compared against it. Callers that have already run the step once before calling this get a
    // third run compared with the second.
    step();
    const std::string first = svc::read(path);
    step();
    EXPECT_EQ(svc::read(path), first) << path << ": a second run changed it";
    return first;
}

} // namespace

// The high port is cut to at most the low port plus 127, whatever order the two keys appear in.
// For example, 55536 + 127 = 55663, so 55663 stays and 55664 drops to 55663. With a low port of
// 1024, a high port of 65535 drops to 1151. Other keys are kept in place.
TEST(PreFlash, FTPPassivePortRange)
{
    RunPrivate({"/etc"}, [] {
        const struct {
            const char *before;
            const char *after;
        } cases[] = {
            {"ftplowport=\"55536\"\nftphighport=\"55663\"\n", "ftplowport=\"55536\"\nftphighport=\"55663\"\n"},
            {"ftplowport=\"55536\"\nftphighport=\"55664\"\n", "ftplowport=\"55536\"\nftphighport=\"55663\"\n"},
            {"ftplowport=\"1024\"\nftphighport=\"65535\"\nftpport=\"21\"\n",
             "ftplowport=\"1024\"\nftphighport=\"1151\"\nftpport=\"21\"\n"},
            {"hostname=\"unit\"\n", "hostname=\"unit\"\n"},
            {"ftphighport=\"55663\"\nftplowport=\"1024\"\n", "ftphighport=\"1151\"\nftplowport=\"1024\"\n"},
            // A port without its partner, or one that is no port, says no range: nothing is cut
            // (it used to read as 0 and turn the high port into 127).
            {"ftphighport=\"55663\"\n", "ftphighport=\"55663\"\n"},
            {"hostname=\"unit\"\nftphighport=\"60000\"\nftpport=\"21\"\n",
             "hostname=\"unit\"\nftphighport=\"60000\"\nftpport=\"21\"\n"},
            {"ftplowport=\"55536\"\n", "ftplowport=\"55536\"\n"},
            {"ftplowport=\"\"\nftphighport=\"55663\"\n", "ftplowport=\"\"\nftphighport=\"55663\"\n"},
            {"ftplowport=\"low\"\nftphighport=\"55663\"\n", "ftplowport=\"low\"\nftphighport=\"55663\"\n"},
        };
        // Each case writes a fresh file, so no case depends on what an earlier one left.
        for (const auto &c : cases) {
            svc::write(kQuorInfo, c.before);
            // The return value is checked only here, because the helper discards it.
            EXPECT_EQ(UpdateFTPPassivePortRange(), 0) << c.before;
            EXPECT_EQ(twice([] { UpdateFTPPassivePortRange(); }, kQuorInfo), c.after) << c.before;
        }
        // With the settings file gone, the step must fail and must not create the file.
        unlink(kQuorInfo);
        EXPECT_EQ(UpdateFTPPassivePortRange(), -1) << "an unreadable settings file stops the run";
        EXPECT_FALSE(svc::exists(kQuorInfo));
    });
}

TEST(PreFlash, RsyncdConf)
{
    RunPrivate({"/etc"}, [] {
        // The commented "# use chroot = no" in this header must not count as the setting being
        // present. Otherwise the first case would get no insertion.
        const std::string head = "# use chroot = no\nuid = root\ngid = root\n";
        const struct {
            std::string before, after;
            int result;
        } cases[] = {
            {head + "pid file = /var/run/rsyncd.pid\nlock file = /var/run/rsyncd.lock\nsecrets file = "
                    "/etc/rsyncd.secrets\n",
             head + "pid file = /var/run/rsyncd.pid\nlock file = /var/run/rsyncd.lock\nuse chroot = no\n"
                    "secrets file = /etc/rsyncd.secrets\n",
             0},
            {"lock file = /var/run/rsyncd.lock\nuse chroot = no\n",
             "lock file = /var/run/rsyncd.lock\nuse chroot = no\n", 0},
            {head, head, 0}, // nowhere to put it
        };
        // The step inserts "use chroot = no" right after the "lock file" line when the setting is
        // missing. A file that already has it is unchanged, and a file with no lock file line has
        // nowhere to put it, yet the step still returns 0.
        for (const auto &c : cases) {
            svc::write(QUOR_RSYNCD_CONF, c.before);
            // The mode is set to 0600 first, so a later reading of 0644 shows that the step sets
            // the mode itself. This holds even in the cases where the text is left unchanged.
            chmod(QUOR_RSYNCD_CONF, 0600);
            EXPECT_EQ(UpdateRsyncdConf(), c.result) << c.before;
            EXPECT_EQ(twice([] { UpdateRsyncdConf(); }, QUOR_RSYNCD_CONF), c.after);
            EXPECT_EQ(svc::mode_of(QUOR_RSYNCD_CONF), 0644u);
        }
        // A missing file makes the step return -1 without creating one.
        unlink(QUOR_RSYNCD_CONF);
        EXPECT_EQ(UpdateRsyncdConf(), -1);
        EXPECT_FALSE(svc::exists(QUOR_RSYNCD_CONF));
    });
}

TEST(PreFlash, RsyncdSecrets)
{
    RunPrivate({"/etc"}, [] {
        // The text after "|" is encoded unless it already looks encoded, as bob's and erin's do,
        // and dave's empty secret stays empty. The stray line without the name:hash|secret form is
        // dropped. Carol's line loses its leading spaces and the spaces and tab around her secret.
        svc::write(QUOR_RSYNCD_SECRETS, "alice:$1$Xy$Qr0aBcDeFgHiJkLmNo|secret!1\n" // plain, 8 characters
                                        "bob:$1$Zz$aaaaaaaaaaaaaaaaaaaaaa|YWJj\n"   // already Base64
                                        "a stray line\n"
                                        "  carol:$1$Cc$bbbbbbbbbbbbbbbbbbbbbb|ab \t\n"
                                        "dave:$1$Dd$cccccccccccccccccccccc|\n"
                                        "erin:$1$Ee$dddddddddddddddddddddd|abc=\n");
        // Mode 0600 and owner root:root are set before the run, so the checks below show that the
        // step itself sets mode 0640 and group 25.
        chmod(QUOR_RSYNCD_SECRETS, 0600);
        chown(QUOR_RSYNCD_SECRETS, 0, 0);
        EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), 0);
        EXPECT_EQ(twice([] { CheckAndUpdateRsyncdSecrets(); }, QUOR_RSYNCD_SECRETS),
                  "alice:$1$Xy$Qr0aBcDeFgHiJkLmNo|c2VjcmV0ITEA\n"
                  "bob:$1$Zz$aaaaaaaaaaaaaaaaaaaaaa|YWJj\n"
                  "carol:$1$Cc$bbbbbbbbbbbbbbbbbbbbbb|YWIA\n"
                  "dave:$1$Dd$cccccccccccccccccccccc|\n"
                  "erin:$1$Ee$dddddddddddddddddddddd|abc=\n");
        struct stat st {};
        ASSERT_EQ(stat(QUOR_RSYNCD_SECRETS, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 25u);
        // Only the secrets file may remain in /etc, so the step must not leave any temporary file
        // next to it.
        for (const auto &e : std::filesystem::directory_iterator("/etc"))
            EXPECT_EQ(e.path().filename(), "rsyncd.secrets") << "left behind";

        // A secret too long for the encoder is kept, not lost.
        const std::string longLine = "frank:x|" + std::string(1600, 's') + "\n";
        // A single 1600-character secret is written. The step still returns 0 and leaves the line
        // byte for byte as it was.
        svc::write(QUOR_RSYNCD_SECRETS, longLine);
        EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), 0);
        EXPECT_EQ(svc::read(QUOR_RSYNCD_SECRETS), longLine);

        // A missing secrets file is an error, and the step must not create it.
        unlink(QUOR_RSYNCD_SECRETS);
        EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), -1);
        EXPECT_FALSE(svc::exists(QUOR_RSYNCD_SECRETS));
    });
}

// A link at the secrets path: mode and owner are never handed to its target, and the secrets
// are not taken from it; both steps refuse it and say so.
TEST(PreFlash, RsyncdSecretsLinkIsRefused)
{
    RunPrivate({"/etc"}, [] {
        // The link gets a real target with a known mode, group and content, so any change made
        // through the link would show in the checks that follow.
        svc::write("/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
        ASSERT_EQ(chmod("/etc/passwd", 0644), 0);
        ASSERT_EQ(symlink("/etc/passwd", QUOR_RSYNCD_SECRETS), 0);
        EXPECT_EQ(UPDTProtectRsyncdSecrets(), -1);
        EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), -1);
        struct stat st {};
        ASSERT_EQ(stat("/etc/passwd", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_gid, 0u);
        EXPECT_EQ(svc::read("/etc/passwd"), "root:x:0:0::/root:/bin/sh\n");
        // lstat confirms that the link itself is still in place and was not replaced by a regular
        // file.
        ASSERT_EQ(lstat(QUOR_RSYNCD_SECRETS, &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));

        // A FIFO there holds neither step.
        ASSERT_EQ(unlink(QUOR_RSYNCD_SECRETS), 0);
        // A read-only open of a FIFO with no writer would block. Both steps are expected to return
        // -1 here rather than wait on it.
        ASSERT_EQ(mkfifo(QUOR_RSYNCD_SECRETS, 0600), 0);
        EXPECT_EQ(UPDTProtectRsyncdSecrets(), -1);
        EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), -1);
    });
}

TEST(PreFlash, SmmspGroupMembers)
{
    RunPrivate({"/etc"}, [] {
        // The smmsp line sits between fixed lines, so every case also checks that the surrounding
        // lines come through untouched.
        const std::string before = "root:x:0:\nadministrators:x:101:admin\nmail:x:12:admin\n";
        const std::string after = "users:x:100:\n";
        const struct {
            const char *line, *expected;
        } cases[] = {
            {"smmsp:x:25:", "smmsp:x:25:admin"},
            {"smmsp:x:25:a,nobody", "smmsp:x:25:a,admin,nobody"},
            {"smmsp:x:25:nobody", "smmsp:x:25:admin,nobody"},                   // no comma
            {"smmsp:x:25:nobody,mail,www", "smmsp:x:25:admin,nobody,mail,www"}, // members after nobody kept
            {"smmsp:x:25:sysadmin", "smmsp:x:25:sysadmin,admin"},               // a name containing admin
            {"smmsp:x:25:mail,postfix", "smmsp:x:25:mail,postfix,admin"},
            {"smmsp:x:25:mail,admin,nobody", "smmsp:x:25:mail,admin,nobody"},
        };
        for (const auto &c : cases) {
            svc::write(kGroup, before + c.line + "\n" + after);
            chmod(kGroup, 0644);
            // The step returns nothing to check. One run is made here and two more inside the
            // helper.
            CheckAndUpdateSmmspGroup();
            EXPECT_EQ(twice(CheckAndUpdateSmmspGroup, kGroup), before + c.expected + "\n" + after) << c.line;
            EXPECT_EQ(svc::mode_of(kGroup), 0644u);
        }
        // Without a smmsp line the file must come through byte for byte.
        svc::write(kGroup, before + after);
        CheckAndUpdateSmmspGroup();
        EXPECT_EQ(svc::read(kGroup), before + after) << "no smmsp group: nothing to do";
    });
}

TEST(PreFlash, CodePageKeys)
{
    RunPrivate({"/etc"},
               [] {
                   const struct {
                       std::optional<std::string> before;
                       const char *after;
                   } cases[] = {
                       {"932", "jpn"}, {"852", "plk"},        {"866", "rus"},  {"936", "chs"},
                       {"949", "krn"}, {"950", "cht"},        {"1254", "trk"}, {"850", "enu"},
                       {"437", "enu"}, {std::nullopt, "enu"}, {"jpn", "jpn"}, // converted by an earlier attempt
                       {"chs", "chs"},
                   };
                   for (const auto &c : cases) {
                       std::string file = "hostname=\"unit\"\n";
                       if (c.before)
                           file += "codepage=\"" + *c.before + "\"\n";
                       // Every case also carries 936 under the second key, which must become "chs"
                       // independently of the first key.
                       file += "codepage_mediaservice=\"936\"\n";
                       svc::write(kQuorInfo, file);
                       auto step = [] {
                           ConvertCodepageKey("codepage");
                           ConvertCodepageKey("codepage_mediaservice");
                       };
                       step();
                       twice(step, kQuorInfo);
                       char value[16] = {};
                       // The test treats a positive return as meaning the key was found, and the
                       // hostname check confirms that unrelated keys survive the rewrite.
                       EXPECT_GT(SLIBFileGetKeyValue(kQuorInfo, "codepage", value, sizeof value, 0), 0);
                       EXPECT_STREQ(value, c.after) << c.before.value_or("(absent)");
                       EXPECT_GT(SLIBFileGetKeyValue(kQuorInfo, "codepage_mediaservice", value, sizeof value, 0), 0);
                       EXPECT_STREQ(value, "chs");
                       EXPECT_GT(SLIBFileGetKeyValue(kQuorInfo, "hostname", value, sizeof value, 0), 0);
                   }
               });
}

TEST(PreFlash, NetBackupConfigBackupMove)
{
    RunPrivate({"/etc", "/var"}, [] {
        const std::string base = "/var/services/NetBackup/";
        // The target name is full of shell metacharacters. The working directory is set to /tmp,
        // so if the name were ever passed through a shell, the files checked at the end would
        // appear there.
        const std::string hostile = "t4;touch pwned;`touch pwned2` $(id)";
        ASSERT_EQ(chdir("/tmp"), 0);
        // t3 gets a directory but no backup file, so nothing should be created for it.
        for (const std::string t : {"t1", "t2", "t3", "with space", hostile.c_str()})
            std::filesystem::create_directories(base + t);
        for (const std::string t : {"t1", "t2", "with space", hostile.c_str()})
            svc::write(base + t + "/configbackup.dss", "backup of " + t);
        // These modes and this owner on the targets let the checks below show that a new "@app"
        // takes its mode and owner from its target.
        chmod((base + "t1").c_str(), 0777);
        ASSERT_EQ(chown((base + "with space").c_str(), 1000, 1000), 0);
        chmod((base + "with space").c_str(), 0750);
        // t2 already has an "@app" holding another file, which must survive the move and keep its
        // own 0700 mode.
        mkdir((base + "t2/@app").c_str(), 0700);
        svc::write(base + "t2/@app/other", "kept");
        // The umask of 077 would strip group and other bits from anything created with default
        // permissions. A 0777 "@app" under t1 therefore shows that the mode is set explicitly.
        umask(077);

        MoveNetBackupConfigBackup();
        // The second run finds no backup files left at the top level and must change nothing.
        MoveNetBackupConfigBackup();

        for (const std::string t : {"t1", "t2", "with space", hostile.c_str()}) {
            EXPECT_FALSE(svc::exists(base + t + "/configbackup.dss")) << t;
            EXPECT_EQ(svc::read(base + t + "/@app/configbackup.dss"), "backup of " + t) << t;
        }
        // A new "@app" lets in whoever may write its target, whatever the creation mask.
        EXPECT_EQ(svc::mode_of(base + "t1/@app"), 0777u);
        // Under "with space", the "@app" matches its target's 0750 mode and its owner, user 1000.
        EXPECT_EQ(svc::mode_of(base + "with space/@app"), 0750u);
        struct stat st {};
        ASSERT_EQ(stat((base + "with space/@app").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1000u);
        EXPECT_EQ(svc::mode_of(base + "t2/@app"), 0700u) << "an existing directory is left as it is";
        EXPECT_EQ(svc::read(base + "t2/@app/other"), "kept");
        EXPECT_FALSE(svc::exists(base + "t3/@app")) << "nothing to move";
        EXPECT_FALSE(svc::exists("/tmp/pwned"));
        EXPECT_FALSE(svc::exists("/tmp/pwned2"));
    });
}

// Backup clients write the targets: links they plant are never followed, and nothing outside
// the target is written or moved.
TEST(PreFlash, NetBackupConfigBackupMoveRefusesLinks)
{
    RunPrivate({"/etc", "/var"}, [] {
        const std::string base = "/var/services/NetBackup/";
        // This file sits outside the backup tree, and no step may read, move or overwrite it.
        std::filesystem::create_directories("/var/elsewhere");
        svc::write("/var/elsewhere/secret", "not a backup");
        const struct {
            const char *target;
            std::function<void(const std::string &)> plant;
        } cases[] = {
            {"app-to-etc", [](const std::string &t) { ASSERT_EQ(symlink("/etc", (t + "/@app").c_str()), 0); }},
            {"app-to-other-target",
             [&](const std::string &t) { ASSERT_EQ(symlink("../victim", (t + "/@app").c_str()), 0); }},
            {"file-is-link",
             [](const std::string &t) {
                 mkdir((t + "/@app").c_str(), 0755);
                 ASSERT_EQ(symlink("/var/elsewhere/secret", (t + "/configbackup.dss").c_str()), 0);
             }},
            {"file-is-fifo", [](const std::string &t) { ASSERT_EQ(mkfifo((t + "/configbackup.dss").c_str(), 0600), 0); }},
            {"app-is-file", [](const std::string &t) { svc::write(t + "/@app", "a file"); }},
        };
        // The victim target is an ordinary one whose own backup must land in its "@app". It must
        // not be replaced by the file from the target whose "@app" is a link to the victim.
        std::filesystem::create_directories(base + "victim");
        svc::write(base + "victim/configbackup.dss", "victim's own");
        // The whole target is a link to a directory outside the tree, and that directory holds a
        // backup file that must stay there.
        ASSERT_EQ(symlink("/var/elsewhere", (base + "target-is-link").c_str()), 0);
        svc::write("/var/elsewhere/configbackup.dss", "outside");
        for (const auto &c : cases) {
            const std::string t = base + c.target;
            std::filesystem::create_directories(t);
            // The FIFO and file-link cases plant their own configbackup.dss, so no regular file is
            // written for them.
            if (!svc::exists(t + "/configbackup.dss") && std::string(c.target) != "file-is-fifo" &&
                std::string(c.target) != "file-is-link")
                svc::write(t + "/configbackup.dss", std::string("from ") + c.target);
            c.plant(t);
        }
        MoveNetBackupConfigBackup();

        // The "@app" link to /etc must not carry the backup into /etc.
        EXPECT_FALSE(svc::exists("/etc/configbackup.dss"));
        EXPECT_FALSE(svc::exists(base + "victim/configbackup.dss"));
        EXPECT_EQ(svc::read(base + "victim/@app/configbackup.dss"), "victim's own") << "not overwritten by a link";
        // Where "@app" is a link or a regular file, the backup stays where it was.
        for (const char *t : {"app-to-etc", "app-to-other-target", "app-is-file"})
            EXPECT_EQ(svc::read(base + t + "/configbackup.dss"), std::string("from ") + t) << t;
        EXPECT_EQ(svc::read("/var/elsewhere/secret"), "not a backup");
        // The linked backup file is not moved, and its target's content is checked just above.
        EXPECT_FALSE(svc::exists(base + "file-is-link/@app/configbackup.dss"));
        struct stat st {};
        EXPECT_EQ(lstat((base + "file-is-fifo/configbackup.dss").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(svc::read("/var/elsewhere/configbackup.dss"), "outside") << "a target that is a link is skipped";
        EXPECT_FALSE(svc::exists("/var/elsewhere/@app"));
    });
}

// An "@app" on a file system of its own: rename cannot cross, the file is copied and removed.
TEST(PreFlash, NetBackupConfigBackupMoveAcrossFileSystems)
{
    RunPrivate({"/etc", "/var"}, [] {
        const std::string t = "/var/services/NetBackup/t1";
        std::filesystem::create_directories(t + "/@app");
        // A 64k tmpfs mounted on "@app" puts it on another file system, so a rename fails with
        // EXDEV and the step has to copy the file.
        ASSERT_EQ(mount("tmpfs", (t + "/@app").c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        const std::string data(20000, 'x');
        svc::write(t + "/configbackup.dss", data);
        // The owner and mode set on the source are later expected on the copy.
        ASSERT_EQ(chown((t + "/configbackup.dss").c_str(), 1000, 100), 0);
        chmod((t + "/configbackup.dss").c_str(), 0640);
        // An older backup already in "@app" is expected to be replaced by the new one.
        svc::write(t + "/@app/configbackup.dss", "an older one");

        MoveNetBackupConfigBackup();

        EXPECT_FALSE(svc::exists(t + "/configbackup.dss"));
        EXPECT_EQ(svc::read(t + "/@app/configbackup.dss"), data);
        struct stat st {};
        ASSERT_EQ(stat((t + "/@app/configbackup.dss").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1000u);
        EXPECT_EQ(st.st_gid, 100u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // Exactly one entry must be in "@app", so the copy must not leave a second file behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t + "/@app"), {}), 1) << "no copy left behind";

        // A copy that does not fit leaves the file where it was.
        const std::string big(100000, 'y');
        // At 100000 bytes the file exceeds the 64k file system, so the copy fails. The source must
        // stay whole, the earlier backup in "@app" must stay intact, and no partial copy may
        // remain.
        svc::write(t + "/configbackup.dss", big);
        MoveNetBackupConfigBackup();
        EXPECT_EQ(svc::read(t + "/configbackup.dss"), big);
        EXPECT_EQ(svc::read(t + "/@app/configbackup.dss"), data);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t + "/@app"), {}), 1) << "no copy left behind";
    });
}

// On a full disk every file these steps rewrite stays whole and no temporary file is left.
TEST(PreFlash, FullDiskKeepsFilesWhole)
{
    RunPrivate({}, [] {
        // /etc becomes a fresh 256k tmpfs, so each case can fill it completely.
        ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        const std::string pad(3000, 'p'); // more than a partly filled block can take
        const struct {
            const char *file;
            std::string content;
            std::function<void()> step;
        } cases[] = {
            {QUOR_RSYNCD_SECRETS, "a:x|plain\nb:y|" + pad + "\n", [] { EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), -1); }},
            {QUOR_RSYNCD_CONF, "lock file = /var/run/rsyncd.lock\n#" + pad + "\n",
             [] { EXPECT_EQ(UpdateRsyncdConf(), -1); }},
            {kGroup, "smmsp:x:25:nobody\nx:x:1:" + pad + "\n", [] { CheckAndUpdateSmmspGroup(); }},
            {kQuorInfo, "codepage=\"932\"\npad=\"" + pad + "\"\n", [] { ConvertCodepageKey("codepage"); }},
            {kQuorInfo, "ftplowport=\"1\"\nftphighport=\"9999\"\npad=\"" + pad + "\"\n",
             [] { EXPECT_EQ(UpdateFTPPassivePortRange(), -1); }},
        };
        for (const auto &c : cases) {
            // The filler from the previous case is removed first so the new content has room.
            unlink("/etc/filler");
            svc::write(c.file, c.content);
            int fd = open("/etc/filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            const std::string block(4096, 'f');
            // Writing whole 4096-byte blocks until one fails, then single bytes until those fail
            // too, leaves the file system with no space at all.
            while (write(fd, block.data(), block.size()) > 0) {
            }
            while (write(fd, block.data(), 1) > 0) {
            }
            close(fd);
            // With no space left, the step must fail without changing the file. The steps that
            // return a status are expected to report -1.
            c.step();
            EXPECT_EQ(svc::read(c.file), c.content) << c.file;
            // Only the filler and the file under test may remain, so no temporary copy may be left
            // behind.
            for (const auto &e : std::filesystem::directory_iterator("/etc")) {
                const std::string name = e.path().filename();
                EXPECT_TRUE(name == "filler" || "/etc/" + name == c.file) << "left behind: " << name;
            }
            // The file is removed so the next case starts clean. This matters because the settings
            // file is used by two cases.
            unlink(c.file);
        }
    });
}
