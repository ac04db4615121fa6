// The configuration update after the flash, on files an older build left.
#include "updater/migrate/migrate.h"
#include "updater/migrate/update_config_internal.h"
#include "updater/run/run_state.h"

#include <quor/file.h>
#include <quor/lock.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/private_ns.h"
#include "svc_support.h"

using quor::test::RunPrivate;
namespace svc = quor::test::svc;

namespace {

// The settings file that key() reads and that the MTU, bond0 and event-test steps rewrite.
constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
constexpr const char *kCrontab = "/etc/crontab";

// Reads one key through SLIBFileGetKeyValue into a 64-byte buffer. A result of zero or less,
// whether the key is missing or the call fails, becomes the marker "(absent)", so each test checks
// a value or its absence with the same string comparison.
std::string key(const char *name)
{
    char value[64] = {};
    return SLIBFileGetKeyValue(kQuorInfo, name, value, sizeof value, 0) > 0 ? value : "(absent)";
}

// The stat result is not checked, so a missing path leaves the zeroed struct and gives inode 0.
// The crontab test uses the number to tell a file left in place from one written anew.
ino_t inode(const char *path)
{
    struct stat st {};
    stat(path, &st);
    return st.st_ino;
}

} // namespace

// An installed build of 1000: only the steps that always run, and php.ini does not count.
TEST(UpdateConfig, RecentBuildRunsOnlyTheAlwaysSteps)
{
    // The body runs in a child process with the listed directories fresh, so the gbl flags and
    // run-state fields set inside it end with the child and never reach another test.
    RunPrivate(quor::test::kApplianceDirs, [] {
        // A directory that has an entry in it cannot be removed the way a file is. The 0 returned
        // below therefore shows that a failed php.ini removal is not counted against the run.
        std::filesystem::create_directories("/usr/quor/etc/php.ini/held"); // cannot be unlinked
        svc::write("/usr/quor/etc/manutil.conf", "x\n");
        svc::write("/usr/quor/etc/rc.atalk", "#!/bin/sh\n"); // its flag is not set: stays
        EXPECT_EQ(UPDTUpdateConfig(), 0);
        EXPECT_FALSE(svc::exists("/usr/quor/etc/manutil.conf"));
        EXPECT_TRUE(svc::exists("/usr/quor/etc/rc.atalk"));
        EXPECT_EQ(UPDTUpdateConfig(), 0) << "files already gone count as removed";

        // With its flag set, the rc.atalk removal counts. A non-empty directory at that path makes
        // the removal fail, and the whole call then returns -1.
        gblRemoveRcAtalk = 1;
        std::filesystem::remove("/usr/quor/etc/rc.atalk");
        std::filesystem::create_directories("/usr/quor/etc/rc.atalk/held");
        EXPECT_EQ(UPDTUpdateConfig(), -1) << "a counted removal failed";
    });
}

TEST(UpdateConfig, CrontabCleanUps)
{
    RunPrivate(quor::test::kApplianceDirs, [] {
        const std::string kept = "SHELL=/bin/sh\n"
                                 "0\t3\t*\t*\t*\troot\t/usr/quor/bin/quorbackup --nightly\n"
                                 "# weekly\n"
                                 "30\t1\t*\t*\t0\troot\t/usr/quor/bin/quorupdate -check\n";
        svc::write(kCrontab, "SHELL=/bin/sh\n"
                             "0\t2\t*\t*\t*\troot\t/usr/quor/pgsql/bin/vacuumdb -a -z\n"
                             "0\t3\t*\t*\t*\troot\t/usr/quor/bin/quorbackup --nightly\n"
                             "# weekly\n"
                             "0\t0\t*\t*\t0\troot\t/bin/rm -f /var/log/*.html\n"
                             "30\t1\t*\t*\t0\troot\t/usr/quor/bin/quorupdate -check\n");
        // A mode other than the default is set first, so the check after the run shows that the
        // rewrite keeps the file's own mode.
        chmod(kCrontab, 0600);
        EXPECT_EQ(UPDTUpdateConfig(), 0);
        EXPECT_EQ(svc::read(kCrontab), kept);
        EXPECT_EQ(svc::mode_of(kCrontab), 0600u);

        const ino_t before = inode(kCrontab);
        EXPECT_EQ(UPDTUpdateConfig(), 0);
        EXPECT_EQ(inode(kCrontab), before) << "nothing to drop: not rewritten";
        EXPECT_EQ(svc::read(kCrontab), kept);

        unlink(kCrontab);
        EXPECT_EQ(UPDTUpdateConfig(), 0);
        EXPECT_FALSE(svc::exists(kCrontab)) << "no crontab is not made an empty one";
    });
}

TEST(UpdateConfig, MTUKeys)
{
    RunPrivate(quor::test::kApplianceDirs, [] {
        // Each row pairs an MTUValue with the eth0_mtu expected after both steps: 4074 becomes
        // 4000, 9000 becomes 8000, and 1500 and 8000 pass unchanged. When there is no MTUValue, no
        // eth0_mtu is written.
        const struct {
            const char *before; // MTUValue, nullptr: absent
            const char *eth0;
        } cases[] = {{"4074", "4000"}, {"9000", "8000"}, {"1500", "1500"}, {"8000", "8000"}, {nullptr, "(absent)"}};
        // Both the conversion and the move are on. Each case writes the settings file anew, so no
        // case sees what the one before it left.
        gblConvertMTUValue = 1;
        gblMoveMTUValue = 1;
        for (const auto &c : cases) {
            std::string file = "hostname=\"unit\"\n";
            if (c.before)
                file += std::string("MTUValue=\"") + c.before + "\"\n";
            svc::write(kQuorInfo, file);
            // The return value is not checked here; only the file contents are compared.
            UPDTUpdateConfig();
            const std::string after = svc::read(kQuorInfo);
            EXPECT_EQ(key("eth0_mtu"), c.eth0) << (c.before ? c.before : "absent");
            EXPECT_EQ(key("MTUValue"), "(absent)");
            EXPECT_EQ(key("hostname"), "unit");
            // A second run over the migrated file must leave it byte for byte the same, because
            // MTUValue is gone and nothing is left to convert or move.
            UPDTUpdateConfig();
            EXPECT_EQ(svc::read(kQuorInfo), after) << "second run";
        }
    });
}

TEST(UpdateConfig, MTUValueKeptWhenItsMoveFails)
{
    RunPrivate(quor::test::kApplianceDirs, [] {
        const std::string content = "MTUValue=\"9000\"\nhostname=\"unit\"\n";
        svc::write(kQuorInfo, content);
        // The eth0_mtu write fails, and the file stays exactly as it was. This shows that MTUValue
        // is removed only after its value has been saved under the new key, so the value is never
        // lost.
        svc::write("/tmp/lock", ""); // the settings lock cannot be had, so eth0_mtu is not written
        gblMoveMTUValue = 1;
        UPDTUpdateConfig();
        EXPECT_EQ(svc::read(kQuorInfo), content);
    });
}

TEST(UpdateConfig, Bond0TakesTheUnitsOwnMTU)
{
    RunPrivate(quor::test::kApplianceDirs, [] {
        // With this flag set, bond0_mtu takes its value from eth0_mtu; here 9000 is copied.
        gblCopyBond0MTU = 1;
        svc::write(kQuorInfo, "eth0_mtu=\"9000\"\n");
        UPDTUpdateConfig();
        EXPECT_EQ(key("bond0_mtu"), "9000");

        // The run lowered eth0 to 1500 for the flash stage; the value from before it counts.
        svc::write(kQuorInfo, "eth0_mtu=\"1500\"\n");
        // Trace: the file holds 1500, the run state holds 8000 with the restore flag set, and
        // bond0_mtu becomes 8000.
        UPDTRunState().blMTURestore = 1;
        std::strcpy(UPDTRunState().szSavedMTU, "8000");
        UPDTUpdateConfig();
        EXPECT_EQ(key("bond0_mtu"), "8000");

        UPDTRunState().blMTURestore = 0;
        // There is no eth0_mtu and no restore, so there is no value to copy and bond0_mtu is not
        // written.
        svc::write(kQuorInfo, "hostname=\"unit\"\n");
        UPDTUpdateConfig();
        EXPECT_EQ(key("bond0_mtu"), "(absent)");
    });
}

TEST(UpdateConfig, FilesOfOlderLayouts)
{
    // The steps here reach /volume1 and /writeable, so these are listed as fresh private
    // directories alongside /etc, /var and /usr/quor.
    RunPrivate({"/etc", "/var", "/usr/quor", "/volume1", "/writeable"}, [] {
        gblRelinkSqueezeErrmsg = 1;
        gblRestrictPasswordFiles = 1;
        gblWriteablePartition = 1;
        gblRemoveEventTestKey = 1;
        // The update volume is where the files under /writeable are copied. The checks below find
        // them in its s@vedconfig directory.
        std::strcpy(UPDTRunState().szUpdateVolume, "/volume1");

        const std::string pkg = "/var/packages/SqueezeCenter/target/MySQL/";
        std::filesystem::create_directories(pkg);
        svc::write(pkg + "errmsg.sys", "old copy");                     // replaced by a link
        symlink("/elsewhere/errmsg.txt", (pkg + "errmsg.txt").c_str()); // already a link
        std::filesystem::create_directories("/usr/quor/etc/private");
        svc::write("/usr/quor/etc/private/smbpasswd", "x\n");
        // Trace of the mode: 02647 becomes 02640. Only the bits for others are cleared, while the
        // set-group-id bit and the owner and group bits stay.
        chmod("/usr/quor/etc/private/smbpasswd", 02647);
        svc::write("/etc/shadow", "root:*:1::::::\n");
        chmod("/etc/shadow", 0644);
        std::filesystem::create_directories("/writeable/configs");
        std::filesystem::create_directories("/writeable/logs");
        svc::write("/writeable/configs/quorinfo.conf", "a=\"b\"\n");
        svc::write("/writeable/logs/messages", "log\n");
        svc::write("/etc/rc", "#!/bin/sh\n");
        // The event-test step must drop only the eventtest key; hostname is checked afterwards as
        // the file's only line.
        svc::write(kQuorInfo, "eventtest=\"1\"\nhostname=\"unit\"\n");

        EXPECT_EQ(UPDTUpdateConfig(), 0);

        EXPECT_EQ(std::filesystem::read_symlink(pkg + "errmsg.sys"), "/usr/quor/mysql/share/mysql/english/errmsg.sys");
        EXPECT_EQ(std::filesystem::read_symlink(pkg + "errmsg.txt"), "/elsewhere/errmsg.txt");
        EXPECT_EQ(svc::mode_of("/usr/quor/etc/private/smbpasswd"), 02640u);
        EXPECT_EQ(svc::mode_of("/etc/shadow"), 0640u);
        EXPECT_EQ(svc::read("/volume1/s@vedconfig/quorinfo.conf"), "a=\"b\"\n");
        EXPECT_EQ(svc::read("/volume1/s@vedconfig/messages"), "log\n");
        EXPECT_FALSE(svc::exists("/etc/rc"));
        EXPECT_EQ(svc::read(kQuorInfo), "hostname=\"unit\"\n");
    });
}

namespace {

// Another program of the unit holding locks for as long as the object lives.
struct LockHolder {
    // Stays -1 when a pipe or the fork fails, or when the child never reports that it holds every
    // lock. The test asserts pid > 0 before it relies on the locks.
    pid_t pid = -1;
    // The parent keeps only the write end of this pipe. Closing it gives the child end-of-file,
    // and the child then exits, and its locks go with its descriptors.
    int release[2] = {-1, -1};
    // The child takes an exclusive flock on each path in turn, blocking until each lock is free,
    // and writes one byte only after all of them are held. The constructor therefore returns only
    // once the locks are taken or the child has failed.
    explicit LockHolder(std::vector<const char *> paths)
    {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        pid = fork();
        // The child closes the pipe ends it does not use, so that the parent's close of the
        // release end is seen here as end-of-file.
        if (pid == 0) {
            close(ready[0]);
            close(release[1]);
            for (const char *p : paths) {
                // The file is opened without O_CREAT, so each lock file must already exist.
                int fd = open(p, O_RDONLY | O_CLOEXEC);
                if (fd < 0 || flock(fd, LOCK_EX) != 0)
                    _exit(1);
            }
            char c = 1;
            if (write(ready[1], &c, 1) != 1)
                _exit(1);
            // This read blocks until the parent closes its end; end-of-file returns 0 and the
            // child exits normally.
            if (read(release[0], &c, 1) < 0) // until the parent closes its end
                _exit(1);
            _exit(0);
        }
        // The parent must close its copy of the ready write end. Otherwise a child that exits
        // early would leave the read below blocked forever instead of returning 0.
        close(ready[1]);
        close(release[0]);
        char c;
        if (read(ready[0], &c, 1) != 1)
            pid = -1;
        close(ready[0]);
    }
    // Waiting for the child to exit ensures the locks are released before the destructor returns,
    // so the run after the block below finds them free.
    ~LockHolder()
    {
        close(release[1]);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
};

} // namespace

// Keys of the settings file are removed only under its lock; while another program holds it,
// they stay (and the step says so in the system log). The account steps wait for theirs the same way.
TEST(UpdateConfig, SettingsWritesWaitForTheirLocks)
{
    RunPrivate(quor::test::kApplianceDirs, [] {
        // This must succeed before the holder below opens lock_quorinfo and lock_gr, because it
        // opens them without creating them.
        ASSERT_EQ(SLIBFileLockCheckDir(), 0);
        const std::string content = "eventtest=\"1\"\nMTUValue=\"9000\"\nhostname=\"unit\"\n";
        svc::write(kQuorInfo, content);
        int steps = 0;
        {
            LockHolder other({"/tmp/lock/lock_quorinfo", "/tmp/lock/lock_gr"});
            ASSERT_GT(other.pid, 0);
            gblRemoveEventTestKey = 1;
            UPDTUpdateConfig();
            EXPECT_EQ(key("eventtest"), "1");
            // Removing a key returns -1 while lock_quorinfo is held, and 1 once the lock is free
            // and the key has been removed.
            EXPECT_EQ(quor::migrate::remove_settings_key("MTUValue"), -1);
            EXPECT_EQ(svc::read(kQuorInfo), content);
            // A lambda can use a static local without capturing it, so the step given to
            // run_locked stays free of captures.
            static int *counter = &steps;
            // While lock_gr is held, run_locked returns -1 without calling the step, which the
            // check on steps confirms.
            EXPECT_EQ(quor::migrate::run_locked(QUOR_LOCK_GR, "a group step", [] { return ++*counter, 0; }), -1);
            EXPECT_EQ(steps, 0) << "the step ran without its lock";
        }
        // The holder's destructor has reaped the child by now, so both locks are free and this run
        // removes eventtest.
        UPDTUpdateConfig();
        EXPECT_EQ(key("eventtest"), "(absent)");
        EXPECT_EQ(quor::migrate::remove_settings_key("MTUValue"), 1);
        EXPECT_EQ(svc::read(kQuorInfo), "hostname=\"unit\"\n");
    });
}
