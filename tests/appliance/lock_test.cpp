/*
 * Tests the lock-file layer from outside. Each case runs in a private namespace through
 * RunPrivate, takes locks with ErrSLIBFileLock and releases them with ErrSLIBFileUnlock. It then
 * checks the outcome with freeElsewhere and Holder, which fork a second process to compete for the
 * same file. The file replaces flock and nanosleep with counting versions, so a test resets
 * gFlockTries and gSleeps right before the call it measures and reads back how many attempts and
 * waits that call made. A Holder keeps its child's lock until it is destroyed, so its scope marks
 * how long the competing lock exists.
 */
#include <quor/error.h>
#include <quor/lock.h>

#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using quor::test::RunPrivate;

// Counting stand-ins for the two calls that show how often the lock code tried and waited;
// they pass every call on to the kernel unchanged.
namespace {
// Counts only lock-taking calls, not LOCK_UN. Releases made between retries therefore leave the
// attempt count alone.
int gFlockTries = 0;
int gSleeps = 0;
} // namespace

// The tests rely on the lock code's flock calls landing on this C-linkage definition. Going
// straight to the syscall keeps this function from calling itself.
extern "C" int flock(int fd, int operation) noexcept
{
    // LOCK_NB plays no part in the test, so a non-blocking try counts the same as a blocking one.
    if (operation & (LOCK_SH | LOCK_EX))
        ++gFlockTries;
    return static_cast<int>(syscall(SYS_flock, fd, operation));
}

extern "C" int nanosleep(const struct timespec *request, struct timespec *remaining) noexcept
{
    // Every call counts as one wait, whatever its length. The timeout test expects one wait fewer
    // than attempts.
    ++gSleeps;
    // A relative sleep (flags 0) on the realtime clock, with any remaining time written back as
    // nanosleep would.
    long r = syscall(SYS_clock_nanosleep, CLOCK_REALTIME, 0, request, remaining);
    if (r > 0) {
        errno = static_cast<int>(r);
        return -1;
    }
    return static_cast<int>(r);
}

namespace {

// Four of the eighteen lock files the first test expects. The tests name them directly so that
// other processes can lock them.
const char *const kPw = "/tmp/lock/lock_pw";
const char *const kGr = "/tmp/lock/lock_gr";
const char *const kSmb = "/tmp/lock/lock_smb";
const char *const kInfo = "/tmp/lock/lock_quorinfo";

// Whether another process could take the lock file's lock with this flock mode right now.
bool freeElsewhere(const char *path, int mode)
{
    // The child opens its own descriptor and tries without blocking, so the answer comes at once.
    // Exit status 0 means the lock was taken, and the child's exit drops it again. A failed open
    // also reports the lock as not free.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path, O_RDONLY);
        _exit(fd >= 0 && flock(fd, mode | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process holding one lock file's lock until this object goes away.
class Holder {
public:
    // Two pipes order the handshake. The ready pipe tells the parent whether the child got the
    // lock, and the release pipe holds the child until the parent closes its write end.
    Holder(const char *path, int mode)
    {
        int ready[2], release[2];
        // If a pipe cannot be made, pid_ stays -1 and held_ stays false, so the caller's held()
        // check fails instead of hanging.
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            int fd = open(path, O_RDONLY);
            // Without LOCK_NB this flock blocks, so the constructor waits until the lock becomes
            // free.
            char ok = fd >= 0 && flock(fd, mode) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            (void)!read(release[0], &ok, 1); // returns at EOF: the holder goes away
            _exit(0);
        }
        // Closing the parent's copy of the ready write end means the read below returns 0 if the
        // child dies before writing. held_ is then false instead of the read hanging.
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char ok = 'n';
        held_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~Holder()
    {
        // Closing the only remaining write end gives the child EOF, so it exits and its lock
        // drops. Waiting afterwards guarantees the lock is free before the next case starts.
        close(release_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

} // namespace

TEST(Lock, FirstAcquisitionCreatesTheDirectoryAndAllEighteenFiles)
{
    RunPrivate({}, [] {
        ASSERT_FALSE(fs::exists("/tmp/lock"));
        // Starting with no /tmp/lock, one lock call must create the directory with mode 0755 and
        // all eighteen files as empty regular files.
        ASSERT_EQ(ErrSLIBFileLock(0x806, 5), 0);
        struct stat st;
        ASSERT_EQ(stat("/tmp/lock", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator("/tmp/lock")) {
            names.insert(e.path().filename());
            EXPECT_TRUE(e.is_regular_file()) << e.path();
            EXPECT_EQ(fs::file_size(e.path()), 0u) << e.path();
        }
        const std::set<std::string> expected = {
            "lock_quorinfo", "lock_pw",       "lock_gr",       "lock_rc",       "lock_host",  "lock_smb",
            "lock_exports",  "lock_nw",       "lock_apple",    "lock_snmp",     "lock_win",   "lock_tapebkp",
            "lock_connect",  "lock_usbidmap", "lock_duseruid", "lock_dusergid", "lock_fstab", "lock_hotswap"};
        EXPECT_EQ(names, expected);
        // The lock from the call above is still held, so even a shared try from another process
        // fails.
        EXPECT_FALSE(freeElsewhere(kInfo, LOCK_SH));

        // A lock file that went missing or became a directory's name is made again.
        fs::remove(kGr);
        EXPECT_EQ(SLIBFileLockCheckDir(), 0);
        EXPECT_TRUE(fs::is_regular_file(kGr));
    });
}

// Services starting together all find the lock directory missing: every one of them must get
// its lock, not only the one whose mkdir came first.
TEST(Lock, ProcessesStartingTogetherAllFindTheDirectory)
{
    // Each of the twenty rounds removes the directory so the race starts over, because one round
    // may not overlap the processes. The lambda turns success into exit status 0.
    RunPrivate({}, [] {
        for (int round = 0; round < 20; ++round) {
            fs::remove_all("/tmp/lock");
            for (int status : quor::test::RunTogether(8, [](int) { return SLIBFileLockCheckDir() == 0 ? 0 : 1; }))
                EXPECT_EQ(status, 0) << "round " << round;
            struct stat st;
            ASSERT_EQ(stat("/tmp/lock", &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        }
    });
}

// A link or FIFO in place of a lock file is replaced by a fresh empty file (never followed,
// never waited on) and the lock is taken; a link in place of the directory is refused.
TEST(Lock, PlantedLinksAreNeverFollowed)
{
    // Each case plants something under /tmp/lock, then gives the expected return value and, on
    // failure, the expected error code.
    struct Case {
        const char *name;
        std::function<void()> plant;
        int result;
        int code;
    };
    const Case cases[] = {
        {"lock file linked to an existing file",
         [] {
             // Creating the directory first lets the plant replace one lock file inside it.
             SLIBFileLockCheckDir();
             std::ofstream("/tmp/victim") << "keep";
             fs::remove(kPw);
             fs::create_symlink("/tmp/victim", kPw);
         },
         0, 0},
        {"lock file linked to a missing file",
         [] {
             SLIBFileLockCheckDir();
             fs::remove(kPw);
             fs::create_symlink("/tmp/victim", kPw);
         },
         0, 0},
        {"lock file replaced by a FIFO",
         [] {
             SLIBFileLockCheckDir();
             fs::remove(kPw);
             ASSERT_EQ(mkfifo(kPw, 0666), 0);
         },
         0, 0},
        {"lock directory linked elsewhere",
         [] {
             fs::create_directory("/tmp/elsewhere");
             // No call comes first here, so /tmp/lock itself is the link.
             fs::create_directory_symlink("/tmp/elsewhere", "/tmp/lock");
         },
         -1, QUOR_ERR_LOCK_DIR_UNAVAILABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunPrivate({}, [&] {
            c.plant();
            // Records whether the victim existed, so afterwards the test can check that the call
            // neither created it nor changed its text.
            std::string before = fs::exists("/tmp/victim") ? "keep" : "";
            EXPECT_EQ(ErrSLIBFileLock(0x16, 0), c.result);
            if (c.result == 0) {
                // symlink_status examines the path itself, so this check fails if the link was
                // left in place, even when the link points at a regular file.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kPw)));
                EXPECT_EQ(fs::file_size(kPw), 0u);
                EXPECT_EQ(ErrSLIBFileUnlock(0x10), 0);
            } else {
                EXPECT_EQ(SLIBErrorGet(), c.code);
            }
            if (before.empty()) {
                EXPECT_FALSE(fs::exists("/tmp/victim"));
            } else {
                std::ifstream in("/tmp/victim");
                std::string text;
                in >> text;
                EXPECT_EQ(text, before);
            }
            // Only the directory-link case creates /tmp/elsewhere. It must stay empty, which shows
            // that no lock files were made through the link.
            if (fs::exists("/tmp/elsewhere")) {
                EXPECT_TRUE(fs::is_empty("/tmp/elsewhere"));
            }
        });
    }
}

TEST(Lock, ExclusionBetweenProcesses)
{
    struct Case {
        int otherMode;
        int request;
        bool granted;
    };
    // As the table shows, another process's shared lock on the quorinfo file admits 0x805 but
    // refuses 0x806, and an exclusive lock refuses both.
    const Case cases[] = {
        {LOCK_SH, 0x805, true},
        {LOCK_SH, 0x806, false},
        {LOCK_EX, 0x805, false},
        {LOCK_EX, 0x806, false},
    };
    RunPrivate({}, [&] {
        ASSERT_EQ(SLIBFileLockCheckDir(), 0);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "other mode " << c.otherMode << ", request 0x" << std::hex << c.request);
            Holder other(kInfo, c.otherMode);
            ASSERT_TRUE(other.held());
            // Clearing the code first means a granted call must leave 0 here, not a code left over
            // from an earlier case.
            SLIBErrorSetCode(0);
            // Timeout 0 allows exactly one attempt, so a refusal comes back without waiting.
            EXPECT_EQ(ErrSLIBFileLock(c.request, 0), c.granted ? 0 : -1);
            EXPECT_EQ(SLIBErrorGet(), c.granted ? 0 : QUOR_ERR_LOCK_FAILED);
            if (c.granted) {
                EXPECT_EQ(ErrSLIBFileUnlock(0x800), 0);
            }
        }
        // Once every Holder is gone and each granted lock is released, nothing may remain on the
        // file.
        EXPECT_TRUE(freeElsewhere(kInfo, LOCK_EX));
    });
}

TEST(Lock, NestedAcquisitionsNeedMatchingReleases)
{
    RunPrivate({}, [] {
        // Two identical acquisitions give a count of two. One release keeps the lock, and the
        // remaining hold still admits a shared lock elsewhere, so 0x15 takes kPw shared.
        ASSERT_EQ(ErrSLIBFileLock(0x15, 5), 0);
        ASSERT_EQ(ErrSLIBFileLock(0x15, 5), 0);
        EXPECT_EQ(ErrSLIBFileUnlock(0x10), 0);
        EXPECT_FALSE(freeElsewhere(kPw, LOCK_EX));
        EXPECT_TRUE(freeElsewhere(kPw, LOCK_SH));
        EXPECT_EQ(ErrSLIBFileUnlock(0x15), 0); // mode bits are ignored
        EXPECT_TRUE(freeElsewhere(kPw, LOCK_EX));
        EXPECT_EQ(ErrSLIBFileUnlock(0x10), 0); // not held: nothing to do
    });
}

TEST(Lock, SharedHoldIsNeverUpgradedButExclusiveCoversShared)
{
    RunPrivate({}, [] {
        // With kPw held shared, asking 0x16 for it fails even with timeout 5, and it fails without
        // a single sleep.
        ASSERT_EQ(ErrSLIBFileLock(0x15, 5), 0);
        gFlockTries = gSleeps = 0;
        EXPECT_EQ(ErrSLIBFileLock(0x16, 5), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_LOCK_FAILED);
        EXPECT_EQ(gSleeps, 0) << "refused at once, without waiting";
        EXPECT_EQ(ErrSLIBFileUnlock(0x10), 0); // the refused request left the count as it was
        EXPECT_TRUE(freeElsewhere(kPw, LOCK_EX));

        // Part of a larger request: what was taken on the way is given back.
        ASSERT_EQ(ErrSLIBFileLock(0x45, 5), 0);
        // The 0x76 request covers the lock that 0x45 holds shared, so it fails. Afterwards kPw and
        // kGr are free again, while the earlier hold on kSmb stays until 0x40 is released.
        EXPECT_EQ(ErrSLIBFileLock(0x76, 5), -1);
        EXPECT_TRUE(freeElsewhere(kPw, LOCK_EX));
        EXPECT_TRUE(freeElsewhere(kGr, LOCK_EX));
        EXPECT_EQ(ErrSLIBFileUnlock(0x40), 0);
        EXPECT_TRUE(freeElsewhere(kSmb, LOCK_EX));

        ASSERT_EQ(ErrSLIBFileLock(0x16, 5), 0);
        // Once the lock is held exclusively, a shared request for it makes no flock call and only
        // raises the count, so two releases are needed.
        gFlockTries = 0;
        EXPECT_EQ(ErrSLIBFileLock(0x15, 5), 0);
        EXPECT_EQ(gFlockTries, 0) << "a further acquisition only counts";
        EXPECT_EQ(ErrSLIBFileUnlock(0x10), 0);
        EXPECT_FALSE(freeElsewhere(kPw, LOCK_SH)) << "still held exclusively";
        EXPECT_EQ(ErrSLIBFileUnlock(0x10), 0);
        EXPECT_TRUE(freeElsewhere(kPw, LOCK_EX));
    });
}

TEST(Lock, TimeoutGivesTwentyAttemptsASecondPlusOne)
{
    struct Case {
        int timeout;
        int attempts;
    };
    // Timeout -1 makes no attempt, timeout 0 makes one, and timeout 1 makes 20 retries plus the
    // first try, which is 21.
    const Case cases[] = {{-1, 0}, {0, 1}, {1, 21}};
    RunPrivate({}, [&] {
        ASSERT_EQ(SLIBFileLockCheckDir(), 0);
        // The lock is held across every case, so each request fails only after using up its full
        // timeout.
        Holder other(kPw, LOCK_EX);
        ASSERT_TRUE(other.held());
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "timeout " << c.timeout);
            gFlockTries = gSleeps = 0;
            EXPECT_EQ(ErrSLIBFileLock(0x16, c.timeout), -1);
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_LOCK_FAILED);
            EXPECT_EQ(gFlockTries, c.attempts);
            // No sleep follows the last attempt. For timeout 1 that means 21 tries and 20 sleeps.
            EXPECT_EQ(gSleeps, c.attempts > 0 ? c.attempts - 1 : 0);
        }
    });
    // A fresh namespace without the holder, for cases where the lock is free.
    RunPrivate({}, [] {
        EXPECT_EQ(ErrSLIBFileLock(0x16, 0), 0) << "one attempt is enough when the lock is free";
        // In both refused calls below, kGr is still free afterwards, so a rejected request leaves
        // nothing held.
        EXPECT_EQ(ErrSLIBFileLock(0x20 | QUOR_LOCK_EX, -1), -1) << "a negative timeout never tries";
        EXPECT_TRUE(freeElsewhere(kGr, LOCK_EX));
        EXPECT_EQ(ErrSLIBFileLock(0x20 | 8, 5), -1) << "LOCK_UN is no lock mode";
        EXPECT_TRUE(freeElsewhere(kGr, LOCK_EX));
    });
}

TEST(Lock, PartialHoldsAreReleasedBeforeEachRetry)
{
    RunPrivate({}, [] {
        ASSERT_EQ(SLIBFileLockCheckDir(), 0);
        ASSERT_EQ(ErrSLIBFileLock(0x806, 5), 0); // held before the call: keeps its count
        {
            Holder shares(kSmb, LOCK_EX);
            ASSERT_TRUE(shares.held());
            gFlockTries = 0;
            // The 0x76 request cannot get kSmb while the holder has it. Timeout 1 gives 21
            // attempts of three files each, and the checks below show the first two files are
            // given back once the call ends.
            EXPECT_EQ(ErrSLIBFileLock(0x76, 1), -1);
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_LOCK_FAILED);
            EXPECT_EQ(gFlockTries, 3 * 21) << "users, groups and shares in each of 21 attempts";
            EXPECT_TRUE(freeElsewhere(kPw, LOCK_EX));
            EXPECT_TRUE(freeElsewhere(kGr, LOCK_EX));
        }
        // The quorinfo lock taken before the failing call survives the release of the partial
        // holds.
        EXPECT_FALSE(freeElsewhere(kInfo, LOCK_SH));
        EXPECT_EQ(ErrSLIBFileUnlock(0x800), 0);
        EXPECT_TRUE(freeElsewhere(kInfo, LOCK_EX));
    });
}

TEST(Lock, WaitingForOneLockDoesNotBlockTheHolderOfIt)
{
    // Another process holds the shares and then waits for the users lock that the 0x76
    // request takes first. Only if the request gives the users lock back between its
    // attempts can the other process finish, and the request then succeed.
    RunPrivate({}, [] {
        ASSERT_EQ(SLIBFileLockCheckDir(), 0);
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t other = fork();
        if (other == 0) {
            alarm(20); // a deadlock ends here instead of hanging the test
            int smb = open(kSmb, O_RDONLY), pw = open(kPw, O_RDONLY);
            char c = flock(smb, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            (void)!read(go[0], &c, 1);
            usleep(200 * 1000); // let the request start its attempts
            // This blocks until the request gives kPw back between its attempts. This process then
            // exits, which frees kSmb as well, and the request's next attempt can take all three.
            bool got = flock(pw, LOCK_EX) == 0;
            _exit(got ? 0 : 1); // exiting drops both locks
        }
        char c = 'n';
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 'y');
        ASSERT_EQ(write(go[1], &c, 1), 1);
        // Timeout 5 leaves room for the other process's 200 ms delay and its brief hold.
        EXPECT_EQ(ErrSLIBFileLock(0x76, 5), 0);
        int status = 0;
        waitpid(other, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ErrSLIBFileUnlock(0x70), 0);
    });
}

TEST(Lock, StreamsAreNotInheritedAndCloseAllKeepsTheParentsLocks)
{
    RunPrivate({}, [] {
        ASSERT_EQ(ErrSLIBFileLock(0x806, 5), 0);
        int lockFds = 0;
        // Scans this process's descriptors for those that point at the quorinfo file. Exactly one
        // may exist, and it must carry close-on-exec.
        for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(e.path(), ec) != kInfo)
                continue;
            ++lockFds;
            int fd = std::stoi(e.path().filename());
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "a program started by exec would keep the lock";
        }
        EXPECT_EQ(lockFds, 1);

        // The forked child shares the parent's open file description. A flock lock lasts until
        // every descriptor of that description is closed, so the child's close must not unlock the
        // parent.
        pid_t pid = fork();
        if (pid == 0) {
            EXPECT_EQ(SLIBFileLockCloseAll(), 0);
            for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
                std::error_code ec;
                EXPECT_NE(fs::read_symlink(e.path(), ec), kInfo);
            }
            EXPECT_FALSE(freeElsewhere(kInfo, LOCK_SH)) << "the child's close released the parent's lock";
            EXPECT_EQ(ErrSLIBFileLock(0x805, 0), -1) << "the child holds nothing of its own";
            _exit(0);
        }
        waitpid(pid, nullptr, 0);
        EXPECT_FALSE(freeElsewhere(kInfo, LOCK_SH));

        ASSERT_EQ(ErrSLIBFileLock(0x806, 5), 0); // count 2
        // CloseAll in the owning process drops the lock even with count 2 and forgets the counts.
        EXPECT_EQ(SLIBFileLockCloseAll(), 0);
        EXPECT_TRUE(freeElsewhere(kInfo, LOCK_EX));
        ASSERT_EQ(ErrSLIBFileLock(0x806, 5), 0);
        EXPECT_EQ(ErrSLIBFileUnlock(0x800), 0); // counts were forgotten: one release frees
        EXPECT_TRUE(freeElsewhere(kInfo, LOCK_EX));
    });
}
