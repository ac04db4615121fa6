// Events through their classes: the configuration file, the class table, the texts, and the
// shrink of a file over its limit; the user name a record takes from the user database. Runs
// with the unit's /etc and /var of its own.
#include <quor/error.h>
#include <quor/eventlog.h>
#include <quor/file.h>
#include <quor/lock.h>

#include "eventlog/eventlog_internal.h"
#include "support/event_log.h"
#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace el = quor::eventlog;
using quor::test::RunPrivate;

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<el::Record> ReadBack(const std::string &path)
{
    return quor::test::ReadEvents(path, quor::test::EventRead::Strict);
}

const char kDefaultConf[] = "syslogfile\t=\t\"/var/log/quorsys.log\"\n"
                            "syslogfilesize_MAX\t=\t\"65536\"\n"
                            "manlogfile\t=\t\"/var/log/quorman1.log\"\n"
                            "manlogfilesize_MAX\t=\t\"65536\"\n"
                            "connlogfile\t=\t\"/var/log/quorconn.log\"\n"
                            "connlogfilesize_MAX\t=\t\"65536\"\n"
                            "bkplogfile\t=\t\"/var/log/quorbackup.log\"\n"
                            "bkplogfilesize_MAX\t=\t\"65536\"\n"
                            "copylogfile\t=\t\"/var/log/quorcopy.log\"\n"
                            "copylogfilesize_MAX\t=\t\"65536\"\n"
                            "netbkplogfile\t=\t\"/var/log/quornetbkp.log\"\n"
                            "netbkplogfilesize_MAX\t=\t\"65536\"\n"
                            "surlogfile\t=\t\"/var/log/quorsur.log\"\n"
                            "surlogfilesize_MAX\t=\t\"65536\"\n";

void Private(std::function<void()> body)
{
    RunPrivate({"/etc", "/var"}, [&] {
        std::filesystem::create_directories("/var/log");
        setenv("USERNAME", "alice", 1);
        body();
    });
}

} // namespace

TEST(EventLogClasses, FirstEventCreatesTheConfigurationAndTheClassFile)
{
    Private([] {
        ASSERT_EQ(QUORLogSet1(3, 2, 0x12A00003, nullptr, "", "x", nullptr), 0);
        EXPECT_EQ(Slurp("/etc/quorlog.conf"), kDefaultConf);
        std::string log = Slurp("/var/log/quorconn.log");
        auto recs = ReadBack("/var/log/quorconn.log");
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(log.substr(0, 12), std::string("QUOR\0\0\0\0\0\0\0\x10", 12));
        EXPECT_EQ(el::GetBe32(reinterpret_cast<const unsigned char *>(log.data()) + 12), log.size());
        const el::Record &r = recs[0];
        EXPECT_EQ(r.text[0], "");
        EXPECT_EQ(r.text[1], " ");
        EXPECT_EQ(r.text[2], "x");
        EXPECT_EQ(r.text[3], "");
        EXPECT_EQ(r.level, 2);
        EXPECT_EQ(r.code, 0x12A00003u);
        EXPECT_EQ(r.user, "alice");
    });
}

TEST(EventLogClasses, ClassesGoToTheirFilesAndBadClassesFail)
{
    Private([] {
        for (int bad : {0, 4, 9, -1})
            EXPECT_EQ(QUORLogSet1(bad, 1, 1, "a", nullptr, nullptr, nullptr), -1) << bad;
        const std::pair<int, const char *> cases[] = {
            {1, "/var/log/quorsys.log"},  {2, "/var/log/quorsys.log"},    {5, "/var/log/quorbackup.log"},
            {6, "/var/log/quorcopy.log"}, {7, "/var/log/quornetbkp.log"}, {8, "/var/log/quorsur.log"},
        };
        for (auto [cls, file] : cases) {
            ASSERT_EQ(QUORLogSet1(cls, 1, 0x11800602, std::to_string(cls).c_str(), nullptr, nullptr, nullptr), 0);
            auto recs = ReadBack(file);
            ASSERT_FALSE(recs.empty()) << cls;
            EXPECT_EQ(recs.back().text[0], std::to_string(cls));
        }
        EXPECT_FALSE(std::filesystem::exists("/var/log/quorman1.log"));
        // The file key of the configuration is followed.
        ASSERT_EQ(SLIBFileSetKeyValue("/etc/quorlog.conf", "copylogfile", "/var/log/other.log", "%s\t=\t\"%s\"\n"), 1);
        ASSERT_EQ(QUORLogSet1(6, 1, 1, "moved", nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(ReadBack("/var/log/other.log").back().text[0], "moved");
    });
}

TEST(EventLogClasses, AFileOverItsLimitIsRebuiltKeepingLongRecords)
{
    Private([] {
        ASSERT_EQ(QUORLogSetLogConf(), 0);
        // Records far longer than 255 bytes fill the connection log to near its limit.
        for (int i = 0; i < 150; ++i)
            ASSERT_EQ(QUORLogSet1(3, 1, 7, std::to_string(i).c_str(), std::string(400, 'L').c_str(), nullptr, nullptr),
                      0);
        struct stat st;
        ASSERT_EQ(stat("/var/log/quorconn.log", &st), 0);
        ASSERT_GT(st.st_size, 20000);

        ASSERT_EQ(SLIBFileSetKeyValue("/etc/quorlog.conf", "connlogfilesize_MAX", "20000", "%s\t=\t\"%s\"\n"), 1);
        std::vector<el::Record> before = ReadBack("/var/log/quorconn.log");
        ASSERT_EQ(QUORLogSet1(3, 1, 7, "after", nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(stat("/var/log/quorconn.log", &st), 0);
        EXPECT_LE(st.st_size, 20000);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        std::vector<el::Record> after = ReadBack("/var/log/quorconn.log");
        ASSERT_GE(after.size(), 30u) << "the long records are kept, not dropped";
        EXPECT_EQ(after.back().text[0], "after");
        // What survived is the newest run of the old records, in order and whole.
        std::size_t kept = after.size() - 1;
        for (std::size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(after[i].text[0], before[before.size() - kept + i].text[0]);
            EXPECT_EQ(after[i].text[1].size(), 400u);
        }
        // No temporary file is left beside the log.
        for (const auto &e : std::filesystem::directory_iterator("/var/log"))
            EXPECT_TRUE(e.path().filename().string().find("quorconn.log.") == std::string::npos) << e.path();
    });
}

TEST(EventLogClasses, ChangeSizeOfAMissingFileOrABadClass)
{
    Private([] {
        EXPECT_EQ(QUORLogChangeSize(100, 3), 0);
        EXPECT_EQ(QUORLogChangeSize(100, 4), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        // Class 2 has a file of its own when sizes change.
        ASSERT_EQ(QUORLogSetLogConf(), 0);
        std::ofstream("/var/log/quorman1.log") << std::string(300, 'x');
        EXPECT_EQ(QUORLogChangeSize(100, 2), 0);
        EXPECT_EQ(Slurp("/var/log/quorman1.log"), std::string("QUOR\0\0\0\0\0\0\0\x10\0\0\0\x10", 16));
    });
}

// Without "USERNAME" the record names the effective user as the user database knows it, and
// the lookup leaves nothing behind: no lock held, the caller's error record as it was. Run in
// a private namespace: the database and the lock files are the unit's fixed paths.
TEST(EventLogUserName, TheEffectiveUserComesFromTheUserDatabase)
{
    quor::test::RunPrivate({"/etc", "/usr/quor"}, [] {
        unsetenv("USERNAME");
        el::Limit() = 4096;
        auto write = [](const char *path, const std::string &text) { std::ofstream(path) << text; };
        std::filesystem::create_directories("/usr/quor/etc/private");
        write("/etc/shadow", "toor:*:19000:0:99999:7:::\nroot:*:19000:0:99999:7:::\n");
        write("/etc/quoruser.conf", "");
        write("/usr/quor/etc/private/smbpasswd", "");
        const std::string log = "/tmp/events.log";
        struct Case {
            const char *passwd, *env, *want;
        };
        const Case cases[] = {
            {"toor:x:0:0::/root:/bin/sh\n", nullptr, "toor"},
            {"root:x:0:0::/root:/bin/sh\n", nullptr, "admin"},
            {"bin:x:2:2::/bin:/bin/sh\n", nullptr, ""}, // no account with the id
            {"toor:x:0:0::/root:/bin/sh\n", "alice", "alice"},
        };
        int n = 0;
        for (const Case &c : cases) {
            write("/etc/passwd", c.passwd);
            // A new modification time, so that the database sees the change within the second.
            struct timespec t[2] = {{1000000 + ++n, 0}, {1000000 + n, 0}};
            utimensat(AT_FDCWD, "/etc/passwd", t, 0);
            if (c.env)
                setenv("USERNAME", c.env, 1);
            SLIBErrorSetCode(QUOR_ERR_DISK_FULL);
            std::filesystem::remove(log);
            ASSERT_EQ(QUORLogWriteRecord(log.c_str(), 1, 1, "x", "", "", ""), 0);
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_DISK_FULL) << c.passwd;
            std::vector<el::Record> got = ReadBack(log);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].user, c.want) << c.passwd;
            unsetenv("USERNAME");
            // The shared account lock was given back: another process can take it exclusively.
            pid_t pid = fork();
            if (pid == 0)
                _exit(ErrSLIBFileLock(0x16, 0) == 0 ? 0 : 1);
            int status = -1;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.passwd;
        }
    });
}
