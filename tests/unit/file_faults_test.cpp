// Settings files under faults: a full disk, a file that cannot be read, a directory in the
// file's place, an owner that cannot be given, a rename that is refused. Each operation must
// report its code and leave the file exactly as it was, with no temporary file beside it.
#include <quor/error.h>
#include <quor/file.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "file_fixture.h"

using quor::test::FileSnapshot;

namespace {

// One changing operation on the file at a path, with the code it must fail with.
struct Change {
    const char *name;
    std::function<int(const char *)> call;
};

// Every changing operation of the key/value and line files, each made to change the file.
std::vector<Change> changes()
{
    return {
        {"SLIBFileSetKeyValue", [](const char *f) { return SLIBFileSetKeyValue(f, "key", "changed", nullptr); }},
        {"SLIBFileSetKeyValue new key", [](const char *f) { return SLIBFileSetKeyValue(f, "new", "v", nullptr); }},
        {"SLIBFileRemoveKey", [](const char *f) { return SLIBFileRemoveKey(f, "key"); }},
        {"SLIBFileReplaceSubStr", [](const char *f) { return SLIBFileReplaceSubStr(f, "line", "LINE"); }},
    };
}

// A file worth keeping: many lines, the key, CRLF and NUL bytes, no final line end.
std::string precious()
{
    std::string s;
    for (int i = 0; i < 2000; ++i)
        s += "line" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    s += "key=1\r\n";
    s += std::string("nul=\0\0\n", 7);
    s += "last line";
    return s;
}

class Faults : public quor::test::FileTest {};

// Enters a private mount namespace with a small tmpfs on dir; skips where that is not allowed.
void tinyDisk(const std::string &dir, const char *size)
{
    if (unshare(CLONE_NEWNS) != 0)
        quor::test::skipChild("needs root and mount namespaces (unshare failed)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
        quor::test::skipChild("cannot mount a tmpfs");
}

// Fills the file system of dir until a write fails for lack of room.
void fill(const std::string &file)
{
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    ssize_t n;
    while ((n = write(fd, block.data(), block.size())) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

TEST_F(Faults, FullDiskFailsEveryRewriteAndKeepsTheFile)
{
    const std::string mnt = dir.path();
    QUOR_EXPECT_CHILD([&] {
        tinyDisk(mnt, "256k");
        const std::string conf = mnt + "/conf";
        for (const auto &change : changes()) {
            unlink((mnt + "/filler").c_str());
            put(precious());
            fill(mnt + "/filler");
            FileSnapshot before = FileSnapshot::of(conf);
            SLIBErrorSetCode(0);
            EXPECT_EQ(change.call(conf.c_str()), -1) << change.name;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_WRITE_FAILED) << change.name;
            EXPECT_TRUE(FileSnapshot::of(conf).untouched(before)) << change.name;
            EXPECT_EQ(entries(), (std::vector<std::string>{"conf", "filler"})) << change.name;
        }

        // A file that does not exist yet is not left behind half written either.
        const std::string fresh = mnt + "/fresh";
        EXPECT_EQ(SLIBFileSetKeyValue(fresh.c_str(), "k", "v", nullptr), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_WRITE_FAILED);
        EXPECT_EQ(entries(), (std::vector<std::string>{"conf", "filler"}));

        // With room again the same change goes through.
        unlink((mnt + "/filler").c_str());
        EXPECT_EQ(SLIBFileSetKeyValue(conf.c_str(), "key", "2", nullptr), 1);
        EXPECT_EQ(SLIBFileGetKeyValue(conf.c_str(), "key", nullptr, 0, 0), 2);
    });
}

TEST_F(Faults, ADirectoryInTheFilesPlaceIsRefused)
{
    ASSERT_EQ(mkdir(path().c_str(), 0755), 0);
    for (const auto &change : changes()) {
        SLIBErrorSetCode(0);
        EXPECT_EQ(change.call(path().c_str()), -1) << change.name;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED) << change.name;
        EXPECT_EQ(entries(), std::vector<std::string>{"conf"}) << change.name;
    }
    EXPECT_EQ(SLIBFileGetKeyValue(path().c_str(), "key", nullptr, 0, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
}

// Drops to an unprivileged user in a child, where permissions can be made to fail.
void asNobody()
{
    if (geteuid() != 0)
        quor::test::skipChild("needs root to switch to an unprivileged user");
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        quor::test::skipChild("cannot switch to user 65534");
}

TEST_F(Faults, AFileThatCannotBeReadIsNeverReplaced)
{
    // Writable but not readable: creating it anew would silently empty it.
    put(precious());
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chown(path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path().c_str(), 0200), 0);
    FileSnapshot before = FileSnapshot::of(path());
    QUOR_EXPECT_CHILD([&] {
        asNobody();
        for (const auto &change : changes()) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(change.call(path().c_str()), -1) << change.name;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED) << change.name;
        }
        char buf[8];
        EXPECT_EQ(SLIBFileGetKeyValue(path().c_str(), "key", buf, sizeof buf, 0), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    });
    EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

TEST_F(Faults, AnOwnerThatCannotBeGivenFailsTheRewrite)
{
    // Readable by everyone, owned by root, in a directory anyone may write: an unprivileged
    // process can write the temporary file but cannot give it root as owner.
    put(precious());
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(path().c_str(), 0644), 0);
    FileSnapshot before = FileSnapshot::of(path());
    QUOR_EXPECT_CHILD([&] {
        asNobody();
        for (const auto &change : changes()) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(change.call(path().c_str()), -1) << change.name;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_WRITE_FAILED) << change.name;
        }
    });
    EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

TEST_F(Faults, ARefusedRenameLeavesNoTemporaryFile)
{
    // A file that is a mount point cannot be renamed over.
    put(precious());
    put("key=bound\n", "source");
    QUOR_EXPECT_CHILD([&] {
        if (unshare(CLONE_NEWNS) != 0)
            quor::test::skipChild("needs root and mount namespaces (unshare failed)");
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount(path("source").c_str(), path().c_str(), nullptr, MS_BIND, nullptr), 0);
        FileSnapshot before = FileSnapshot::of(path());
        EXPECT_EQ(SLIBFileSetKeyValue(path().c_str(), "key", "2", nullptr), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_RENAME_FAILED);
        EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
        EXPECT_EQ(entries(), (std::vector<std::string>{"conf", "source"}));
    });
}

} // namespace
