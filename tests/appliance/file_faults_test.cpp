// Settings files under faults: a full disk, a file that cannot be read, an owner that cannot be
// given, a rename that is refused. Each operation must report its code and leave the file
// exactly as it was, with no temporary file beside it. The faults need a file system of their
// own or another user, so each test runs in a private namespace; a directory or a FIFO in the
// file's place is tested in tests/unit/file_faults_test.cpp.
#include "internal/file_rewrite.h"

#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "unit/file_fixture.h"
#include "unit/file_operations.h"
#include "support/private_ns.h"

using quor::test::Change;
using quor::test::changes;
using quor::test::FileSnapshot;
using quor::test::listDir;
using quor::test::reads;
using quor::test::RunPrivate;

namespace {

// A file worth keeping: many lines, the key, CRLF and NUL bytes, no final line end. Its
// size is three bytes short of a whole number of pages, so that an append in place gets its
// first bytes into the last page and then runs out of room.
std::string precious()
{
    std::string s;
    for (int i = 0; i < 2000; ++i)
        s += "line" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    s += "key=1\r\n";
    s += "[sect]\nin=section\n";
    s += std::string("nul=\0\0\n", 7);
    s += "last line";
    s += std::string(4096 - (s.size() + 3) % 4096, '.');
    return s;
}

void put(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Fills the file system of a file until a write fails for lack of room.
void fill(const std::string &file)
{
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

// A directory on a tmpfs of 256 KiB inside the test's private mount namespace.
const std::string kDisk = "/tmp/disk";
void mountTinyDisk()
{
    ASSERT_EQ(mkdir(kDisk.c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", kDisk.c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
}

TEST(Faults, FullDiskFailsEveryRewriteAndKeepsTheFile)
{
    RunPrivate({}, [] {
        mountTinyDisk();
        const std::string conf = kDisk + "/conf", filler = kDisk + "/filler";
        for (const auto &change : changes()) {
            unlink(filler.c_str());
            put(conf, precious());
            fill(filler);
            FileSnapshot before = FileSnapshot::of(conf);
            SLIBErrorSetCode(0);
            const unsigned long failures = quor::file::write_failures();
            EXPECT_EQ(change.call(conf.c_str()), -1) << change.name;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_WRITE_FAILED) << change.name;
            // Callers that log a failure and go on can still tell that a change failed.
            EXPECT_GT(quor::file::write_failures(), failures) << change.name;
            // Same file, same bytes (an append in place that was cut back changes the time).
            FileSnapshot after = FileSnapshot::of(conf);
            EXPECT_TRUE(after.sameData(before) && after.ino == before.ino) << change.name;
            EXPECT_EQ(listDir(kDisk), (std::vector<std::string>{"conf", "filler"})) << change.name;
        }

        // A file that does not exist yet is not left behind half written either.
        EXPECT_EQ(SLIBFileSetKeyValue((kDisk + "/fresh").c_str(), "k", "v", nullptr), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_WRITE_FAILED);
        EXPECT_EQ(listDir(kDisk), (std::vector<std::string>{"conf", "filler"}));

        // With room again the same change goes through, and neither it nor a read counts.
        unlink(filler.c_str());
        const unsigned long failures = quor::file::write_failures();
        EXPECT_EQ(SLIBFileSetKeyValue(conf.c_str(), "key", "2", nullptr), 1);
        EXPECT_EQ(SLIBFileGetKeyValue(conf.c_str(), "key", nullptr, 0, 0), 2);
        EXPECT_EQ(SLIBFileGetKeyValue((kDisk + "/absent").c_str(), "key", nullptr, 0, 0), -1);
        EXPECT_EQ(quor::file::write_failures(), failures);
    });
}

// Peak memory of a child process running body, in KiB.
long peakKiBOf(const std::function<void()> &body)
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    struct rusage ru {};
    EXPECT_EQ(wait4(pid, &status, 0, &ru), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed";
    return ru.ru_maxrss;
}

// A line longer than any settings file holds (here a hole of 1 GiB, all NUL bytes, before the
// key) fails every reader and rewrite with its read failure, in memory that does not grow with
// the file; the file stays as it was. Long lines of real files still read.
TEST(Faults, ALineBeyondTheBoundFailsEveryOperationInBoundedMemory)
{
    RunPrivate({}, [] {
        ASSERT_EQ(mkdir(kDisk.c_str(), 0755), 0);
        const std::string conf = kDisk + "/conf";
        const std::string tail = "\nkey=1\n[sect]\nin=section\n";
        int fd = open(conf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), 1LL << 30), static_cast<ssize_t>(tail.size()));
        close(fd);
        struct stat before {};
        ASSERT_EQ(stat(conf.c_str(), &before), 0);
        std::vector<Change> all = changes();
        for (const auto &r : reads())
            all.push_back(r);
        for (const auto &op : all) {
            if (std::string(op.name).find("appended") != std::string::npos)
                continue; // appends in place without reading the lines
            long kib = peakKiBOf([&] {
                SLIBErrorSetCode(0);
                EXPECT_EQ(op.call(conf.c_str()), -1) << op.name;
                EXPECT_NE(SLIBErrorGet(), 0) << op.name;
                EXPECT_NE(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY) << op.name;
            });
            // Under user emulation the child's peak is the emulator's own as well.
            if (!std::getenv("QUOR_UNDER_EMULATOR")) {
                EXPECT_LT(kib, 64 * 1024) << op.name;
            }
            struct stat after {};
            ASSERT_EQ(stat(conf.c_str(), &after), 0);
            EXPECT_TRUE(after.st_ino == before.st_ino && after.st_size == before.st_size &&
                        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                        after.st_mtim.tv_sec == before.st_mtim.tv_sec)
                << op.name;
            EXPECT_EQ(listDir(kDisk), std::vector<std::string>{"conf"}) << op.name;
        }

        // A member list of a full unit: thousands of long names on one line.
        std::string members = "staff:x:100:";
        for (int i = 0; i < 3072; ++i)
            members += (i ? "," : "") + std::string(250, 'u') + std::to_string(i);
        put(conf, "key=1\n" + members + "\n");
        std::vector<char> line(members.size() + 1);
        EXPECT_EQ(SLIBFileGetLine(conf.c_str(), "staff:", line.data(), static_cast<int>(line.size()), OP_MATCH_HEAD),
                  static_cast<int>(members.size() + 1));
        EXPECT_EQ(SLIBFileSetKeyValue(conf.c_str(), "key", "2", nullptr), 1);
    });
}

// A shared directory "/tmp/shared" (mode 0777) with the file "conf", then the body as the
// unprivileged user 65534, so that permissions can be made to fail.
const std::string kShared = "/tmp/shared", kConf = "/tmp/shared/conf";
void asNobody(uid_t owner, mode_t mode, const std::function<void()> &body)
{
    RunPrivate({}, [&] {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to switch to an unprivileged user";
        ASSERT_EQ(mkdir(kShared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(kShared.c_str(), 0777), 0);
        put(kConf, precious());
        ASSERT_EQ(chown(kConf.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(kConf.c_str(), mode), 0);
        FileSnapshot before = FileSnapshot::of(kConf);
        // The body runs in a process of its own; this one stays root to check the file.
        pid_t pid = fork();
        if (pid == 0) {
            if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)
                body();
            else
                ADD_FAILURE() << "cannot switch to user 65534";
            _exit(0);
        }
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
        EXPECT_TRUE(FileSnapshot::of(kConf).untouched(before));
        EXPECT_EQ(listDir(kShared), std::vector<std::string>{"conf"});
    });
}

TEST(Faults, AFileThatCannotBeReadIsNeverReplaced)
{
    // Writable but not readable: creating it anew would silently empty it.
    asNobody(65534, 0200, [] {
        for (const auto &change : changes()) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(change.call(kConf.c_str()), -1) << change.name;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED) << change.name;
        }
        for (const auto &read : reads()) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(read.call(kConf.c_str()), -1) << read.name;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED) << read.name;
        }
    });
}

TEST(Faults, AnOwnerThatCannotBeGivenFailsTheRewrite)
{
    // Readable by everyone and owned by root: the unprivileged process can write the
    // temporary file but cannot give it root as owner.
    asNobody(0, 0644, [] {
        for (const auto &change : changes()) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(change.call(kConf.c_str()), -1) << change.name;
            EXPECT_EQ(SLIBErrorGet(), change.notWritableCode) << change.name;
        }
    });
}

TEST(Faults, ARefusedRenameLeavesNoTemporaryFile)
{
    // A file that is a mount point cannot be renamed over.
    RunPrivate({}, [] {
        ASSERT_EQ(mkdir(kShared.c_str(), 0755), 0);
        put(kConf, precious());
        put(kShared + "/source", "key=bound\n");
        ASSERT_EQ(mount((kShared + "/source").c_str(), kConf.c_str(), nullptr, MS_BIND, nullptr), 0);
        FileSnapshot before = FileSnapshot::of(kConf);
        EXPECT_EQ(SLIBFileSetKeyValue(kConf.c_str(), "key", "2", nullptr), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_RENAME_FAILED);
        EXPECT_TRUE(FileSnapshot::of(kConf).untouched(before));
        EXPECT_EQ(listDir(kShared), (std::vector<std::string>{"conf", "source"}));
    });
}

} // namespace
