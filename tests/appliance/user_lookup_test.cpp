// What makes lookups cheap must never make them stale: the user set a process keeps open
// between lookups, and the lock directory it remembers as prepared. On the unit's fixed paths,
// in a private namespace.
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/user.h>

#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using quor::test::RunPrivate;

namespace {

const std::vector<std::string> kDirs = {"/etc", "/etc.defaults", "/var", "/usr/quor"};

void Write(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

void Seed()
{
    Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"
                         "admin:x:1024:100::/var/services/homes/admin:/bin/sh\n"
                         "alice:x:1030:100::/var/services/homes/alice:/bin/sh\n");
    Write("/etc/shadow", "root:*:19000:0:99999:7:::\nadmin:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\n", 0640);
    Write("/etc/group", "root:x:0:\nusers:x:100:\n");
    Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1030$\nalice:0:old@example.com\n");
    Write(QUOR_SMBPASSWD_FILE, "", 0600);
    Write("/etc.defaults/quorinfo.conf", "guestsupport=\"no\"\n");
    Write("/etc/quorinfo.conf", "userHomeEnable=\"no\"\n");
}

std::string MailOf(const char *name)
{
    PUserRecord u = nullptr;
    std::string mail = QUORUserGet(name, &u) == 0 ? u->szMail : "<lookup failed>";
    std::free(u);
    return mail;
}

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Runs body in a child process (another appliance program) and expects it to succeed.
template <class F> void InAnotherProcess(F body)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(body() ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

// The set is kept open only once its files have settled; every change another process makes
// afterwards (in place under the exclusive lock, or a rebuild after a plain file changed) is
// seen by the very next lookup, within the same second.
TEST(UserLookup, AKeptSetSeesEveryChangeOfAnotherProcess)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(MailOf("alice"), "old@example.com");
        sleep(2); // the set settles
        const int before = OpenDescriptors();
        ASSERT_EQ(MailOf("alice"), "old@example.com");
        ASSERT_GT(OpenDescriptors(), before) << "the settled set is kept: the checks below would prove nothing";

        // Written in place in the live stores by another program, the plain files untouched:
        // only the stores' own change tells, the cache check of the set sees nothing.
        InAnotherProcess([] {
            if (ErrSLIBFileLock(0x16, 5) != 0)
                return false;
            PUserDb db = QUORUserDBOpen();
            PUserRecord u = nullptr;
            bool ok = db && QUORUserDBGet(db, "ALICE", &u) == 0;
            if (ok) {
                u->szMail = const_cast<char *>("store@example.com");
                ok = QUORUserDBSet(db, "ALICE", 6, u) == 0;
            }
            std::free(u);
            QUORUserDBClose(db);
            return ErrSLIBFileUnlock(0x10) == 0 && ok;
        });
        EXPECT_EQ(MailOf("alice"), "store@example.com");
        sleep(2);
        ASSERT_EQ(MailOf("alice"), "store@example.com");

        // Changed through the user operations by another program.
        InAnotherProcess([] {
            PUserRecord u = nullptr;
            if (QUORUserGet("alice", &u) != 0)
                return false;
            u->szMail = const_cast<char *>("new@example.com");
            int r = QUORUserSet("alice", u);
            std::free(u);
            return r == 0;
        });
        EXPECT_EQ(MailOf("alice"), "new@example.com");
        PUserRecord byUid = nullptr;
        ASSERT_EQ(QUORUserGetByUid(1030, &byUid), 0);
        EXPECT_STREQ(byUid->szMail, "new@example.com");
        std::free(byUid);

        // A plain file changed by hand: the next lookup rebuilds the set (here, in this
        // process) or finds it rebuilt by another.
        sleep(2);
        ASSERT_EQ(MailOf("alice"), "new@example.com");
        Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1030$\nalice:0:edited@example.com\n");
        EXPECT_EQ(MailOf("alice"), "edited@example.com");
        sleep(2);
        ASSERT_EQ(MailOf("alice"), "edited@example.com");
        Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1030$\nalice:0:other@example.com\n");
        InAnotherProcess([] { return MailOf("alice") == "other@example.com"; });
        EXPECT_EQ(MailOf("alice"), "other@example.com");

        // A removed store file is built again, not read through the handle still open on it.
        sleep(2);
        ASSERT_EQ(MailOf("alice"), "other@example.com");
        fs::remove(QUOR_USER_DB_PREFIX ".misc.0965");
        EXPECT_EQ(MailOf("alice"), "other@example.com");
        EXPECT_TRUE(fs::exists(QUOR_USER_DB_PREFIX ".misc.0965"));
    });
}

// A lock directory remembered as prepared is prepared again as soon as an entry changes: a
// lock file removed, or replaced by a FIFO or a link, is made afresh by the next acquisition.
TEST(UserLookup, ARememberedLockDirectoryStillRepairsItsEntries)
{
    RunPrivate({}, [] {
        ASSERT_EQ(ErrSLIBFileLock(0x15, 0), 0);
        ASSERT_EQ(ErrSLIBFileUnlock(0x10), 0);
        sleep(2); // the directory settles and is remembered by the next acquisition
        ASSERT_EQ(ErrSLIBFileLock(0x15, 0), 0);
        ASSERT_EQ(ErrSLIBFileUnlock(0x10), 0);
        struct Case {
            const char *what;
            void (*plant)(const char *path);
        };
        const Case cases[] = {
            {"removed", [](const char *p) { fs::remove(p); }},
            {"fifo",
             [](const char *p) {
                 fs::remove(p);
                 mkfifo(p, 0644);
             }},
            {"link",
             [](const char *p) {
                 fs::remove(p);
                 fs::create_symlink("/tmp/elsewhere", p);
             }},
        };
        for (const Case &c : cases) {
            c.plant("/tmp/lock/lock_pw");
            EXPECT_EQ(ErrSLIBFileLock(0x15, 0), 0) << c.what;
            EXPECT_EQ(ErrSLIBFileUnlock(0x10), 0);
            struct stat st;
            ASSERT_EQ(lstat("/tmp/lock/lock_pw", &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
            EXPECT_FALSE(fs::exists("/tmp/elsewhere"));
            sleep(2);
            ASSERT_EQ(ErrSLIBFileLock(0x15, 0), 0);
            ASSERT_EQ(ErrSLIBFileUnlock(0x10), 0);
        }
        // The whole directory replaced by another one.
        fs::rename("/tmp/lock", "/tmp/lock.old");
        fs::create_directory("/tmp/lock");
        EXPECT_EQ(ErrSLIBFileLock(0x15, 0), 0);
        EXPECT_EQ(ErrSLIBFileUnlock(0x10), 0);
        EXPECT_TRUE(fs::is_regular_file("/tmp/lock/lock_hotswap"));
    });
}
