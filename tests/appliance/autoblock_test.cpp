// The auto-block list with the unit's /etc and /var of its own: adds, lapses, duplicates,
// the windowed scan, a list that shrinks under a scan, the open retries and the policy keys.
#include <quor/autoblock.h>
#include <quor/error.h>
#include <quor/eventlog.h>
#include <quor/file.h>

#include "autoblock/autoblock_entry.h"
#include "eventlog/eventlog_internal.h"
#include "support/event_log.h"
#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using quor::test::RunPrivate;

// Counting stand-ins: sleep returns at once (the 30 tries take no time), flock and mmap pass
// through to the kernel and are counted.
namespace {
// Counters read by the lock-retry test, which resets them before the call it measures; a forked
// child gets its own copies, so only calls made in the test process itself are counted.
int gSleeps = 0, gFlocks = 0;
bool gRecordMaps = false;
std::vector<size_t> gMapLengths;
} // namespace

// Defined with C linkage under the library's name so that calls to sleep in this process reach it:
// it only counts and returns at once. This lets the open retry loop run all of its tries without
// waiting, and lets adds in the shrinking-list test give up quickly while the list is held.
extern "C" unsigned int sleep(unsigned int) noexcept
{
    ++gSleeps;
    return 0;
}

// Counts only requests for a shared or exclusive lock, with or without LOCK_NB, and not LOCK_UN.
// Thirty tries therefore count as 30. The real lock is taken through syscall(SYS_flock) rather
// than by calling flock, which would re-enter this function.
extern "C" int flock(int fd, int operation) noexcept
{
    if (operation & (LOCK_SH | LOCK_EX))
        ++gFlocks;
    return static_cast<int>(syscall(SYS_flock, fd, operation));
}

// Lengths are recorded only while gRecordMaps is set, so only the window maps of the scan being
// measured are seen. The kernel call goes through syscall for the same re-entry reason as flock.
extern "C" void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off) noexcept
{
    if (gRecordMaps)
        gMapLengths.push_back(len);
    return reinterpret_cast<void *>(syscall(SYS_mmap, addr, len, prot, flags, fd, off));
}

namespace {

// One list entry as the tests write it: the block time in seconds and a dotted address. An empty
// ip stands for address 0, which is how an empty slot appears in the file.
struct Entry {
    uint32_t time;
    std::string ip;
};

// Builds file bytes through the library's own codec, so the layout always matches what the code
// under test reads. An empty ip is encoded as 0 rather than passed to inet_addr.
std::string Encode(const std::vector<Entry> &entries)
{
    std::string out;
    for (const Entry &e : entries) {
        unsigned char b[8];
        AutoBlockEntry ae{e.time, e.ip.empty() ? 0u : inet_addr(e.ip.c_str())};
        quor::autoblock::Encode(ae, b);
        out.append(reinterpret_cast<char *>(b), 8);
    }
    return out;
}

// Decodes the whole list file into entries. Address 0 comes back as "", so Encode(List())
// reproduces the file byte for byte, empty slots included. A trailing partial entry fails the size
// check and is skipped by the loop bound i + 8 <= size.
std::vector<Entry> List()
{
    std::ifstream in(QUOR_AUTOBLOCK_FILE, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    EXPECT_EQ(bytes.size() % 8, 0u);
    std::vector<Entry> out;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        AutoBlockEntry e = quor::autoblock::Decode(reinterpret_cast<const unsigned char *>(bytes.data()) + i);
        struct in_addr a;
        a.s_addr = e.addr;
        out.push_back({e.time, e.addr ? inet_ntoa(a) : ""});
    }
    return out;
}

// Truncates and rewrites the list without taking its lock. Callers use it only while no other
// process has the list open.
void WriteList(const std::vector<Entry> &entries)
{
    std::ofstream(QUOR_AUTOBLOCK_FILE, std::ios::binary | std::ios::trunc) << Encode(entries);
}

std::vector<quor::eventlog::Record> Events()
{
    return quor::test::ReadEvents("/var/log/quorsys.log");
}

// Runs body with /etc and /var of its own. It creates /var/log for the event log and writes a conf
// that starts with unique="test" followed by the policy lines. The conf test relies on that first
// line when it compares the rewritten file.
void Unit(const std::string &policy, std::function<void()> body)
{
    RunPrivate({"/etc", "/var"}, [&] {
        fs::create_directories("/var/log");
        std::ofstream("/etc/quorinfo.conf") << "unique=\"test\"\n" << policy;
        body();
    });
}

// Truncated to 32 bits to match the width of the time field in an entry.
uint32_t Now()
{
    return static_cast<uint32_t>(time(nullptr));
}

} // namespace

TEST(AutoBlock, FirstAddCreatesAOneEntryListAndRecordsTheEvent)
{
    Unit("", [] {
        uint32_t before = Now();
        ASSERT_EQ(QUORAutoBlockIPAdd("192.0.2.7"), 0);
        auto list = List();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].ip, "192.0.2.7");
        EXPECT_GE(list[0].time, before);
        EXPECT_LE(list[0].time, Now());
        struct stat st;
        ASSERT_EQ(stat(QUOR_AUTOBLOCK_FILE, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        auto events = Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 0x12A00003u);
        EXPECT_EQ(events[0].level, 2);
        EXPECT_EQ(events[0].text[0], "192.0.2.7");
        time_t t = list[0].time;
        std::string when = ctime(&t);
        // ctime ends its text with a line feed; the event is expected to hold the same text
        // without it.
        EXPECT_EQ(events[0].text[1], when.substr(0, when.size() - 1));
        for (const auto &e : fs::directory_iterator("/etc"))
            EXPECT_EQ(e.path().string().rfind("/etc/quorIPs.deny.", 0), std::string::npos) << e.path();
    });
}

TEST(AutoBlock, ReAddKeepsOneEntryWithTheNewTimeAndNoNewEvent)
{
    Unit("", [] {
        WriteList({{1000, "10.0.0.1"}, {2000, "192.0.2.7"}, {0, ""}, {3000, "10.0.0.3"}, {4000, ""}});
        ASSERT_EQ(QUORAutoBlockIPAdd("192.0.2.7"), 0);
        auto list = List();
        ASSERT_EQ(list.size(), 3u) << "the old entry of the address and both empty entries go";
        EXPECT_EQ(list[0].ip, "10.0.0.1");
        EXPECT_EQ(list[1].ip, "10.0.0.3");
        EXPECT_EQ(list[2].ip, "192.0.2.7");
        EXPECT_GT(list[2].time, 2000u);
        EXPECT_TRUE(Events().empty());
    });
}

TEST(AutoBlock, EntriesLapseAfterTheExpiryAndNeverWithoutOne)
{
    Unit("autoblock_expriedday=\"2\"\n", [] {
        uint32_t now = Now();
        // With 2 days of expiry, now−3 days has lapsed, and now−2 days lapses exactly at the
        // boundary (time + expire == now). now−2 days+600 s is still live.
        WriteList({{now - 3 * 86400, "10.0.0.1"}, {now - 2 * 86400, "10.0.0.2"}, {now - 2 * 86400 + 600, "10.0.0.3"}});
        ASSERT_EQ(QUORAutoBlockIPAdd("10.9.9.9"), 0);
        auto list = List();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].ip, "10.0.0.3");
        EXPECT_EQ(list[1].ip, "10.9.9.9");
    });
    Unit("autoblock_expriedday=\"0\"\n", [] {
        WriteList({{1, "10.0.0.1"}});
        ASSERT_EQ(QUORAutoBlockIPAdd("10.9.9.9"), 0);
        EXPECT_EQ(List().size(), 2u);
    });
}

// Periods whose seconds do not fit 32 bits: 50 000 days wrapped to about 290 and dropped a
// block of 300 days. A period past the 32-bit time range never lapses, nor does one below 0;
// a long one that fits still does.
TEST(AutoBlock, LongPeriodsDoNotWrap)
{
    // A blocked value of 0 means the entry is written at time 1. For 50000 days the period is 4
    // 320 000 000 s, which is more than 2^32. Wrapped, it would be 25 032 704 s, about 289.7 days,
    // and the 300-day entry would lapse. 20000 days is 1 728 000 000 s, which fits in 32 bits.
    const struct {
        const char *days;
        uint32_t blocked; // seconds before now; 0: at 1 s after the epoch
        bool kept;
    } cases[] = {
        {"50000", 300 * 86400, true},
        {"2147483647", 0, true},
        {"-3", 0, true},
        {"20000", 300 * 86400, true},
        {"20000", 0, false},
    };
    for (const auto &c : cases) {
        Unit(std::string("autoblock_expriedday=\"") + c.days + "\"\n", [&] {
            const uint32_t now = Now();
            WriteList({{c.blocked ? now - c.blocked : 1, "10.0.0.1"}});
            ASSERT_EQ(QUORAutoBlockIPAdd("10.9.9.9"), 0);
            EXPECT_EQ(List().size(), c.kept ? 2u : 1u) << c.days << " days, " << c.blocked;
        });
    }
}

// Only a dotted quad of one host is taken: short forms, trailing text (a line feed included),
// other notations and 0.0.0.0 are refused before the list, the event log or a mail sees them.
TEST(AutoBlock, BadAddressesLeaveTheListAsItWas)
{
    Unit("", [] {
        WriteList({{1000, "10.0.0.1"}});
        const std::string before = Encode({{1000, "10.0.0.1"}});
        for (const char *bad : {"10.0.0.256", "not an address", "1.2.3", "1.2.3.4 junk", "1.2.3.4\nX-Injected: 1",
                                " 1.2.3.4", "1.2.3.4.", "0x01.2.3.4", "16909060", "::1", "::ffff:1.2.3.4", "0.0.0.0",
                                ""}) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(QUORAutoBlockIPAdd(bad), -1) << bad;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_IP_ADDRESS) << bad;
        }
        EXPECT_EQ(QUORAutoBlockIPAdd(nullptr), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        EXPECT_EQ(Encode(List()), before);
        EXPECT_TRUE(Events().empty());
        // The edges of the range are addresses like any other.
        ASSERT_EQ(QUORAutoBlockIPAdd("255.255.255.255"), 0);
        ASSERT_EQ(QUORAutoBlockIPAdd("0.0.0.1"), 0);
        auto list = List();
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[1].ip, "255.255.255.255");
        EXPECT_EQ(list[2].ip, "0.0.0.1");
        auto events = Events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].text[0], "255.255.255.255");
    });
}

TEST(AutoBlock, AListShrunkByAnotherProcessDuringAddsIsNoCrash)
{
    Unit("", [] {
        // 4000 entries, 32000 bytes, for the child to put back after each truncation.
        std::vector<Entry> many(4000, Entry{Now(), "10.1.1.1"});
        WriteList(many);
        // A service that empties the list under its lock, again and again, while adds run.
        const std::string full = Encode(many);
        pid_t shrinker = fork();
        ASSERT_GE(shrinker, 0);
        // The child takes the lock through the raw system call. Odd rounds restore the full list;
        // even rounds truncate it to (i % 3) * 8 bytes: 0, 16 or 8. _exit leaves without running
        // the test framework's exit handlers in the forked copy.
        if (shrinker == 0) {
            for (int i = 0; i < 400; ++i) {
                int fd = open(QUOR_AUTOBLOCK_FILE, O_RDWR);
                if (fd >= 0 && syscall(SYS_flock, fd, LOCK_EX) == 0) {
                    bool ok = i % 2 ? pwrite(fd, full.data(), full.size(), 0) == static_cast<ssize_t>(full.size())
                                    : ftruncate(fd, (i % 3) * 8) == 0;
                    if (!ok)
                        _exit(2);
                    syscall(SYS_flock, fd, LOCK_UN);
                }
                if (fd >= 0)
                    close(fd);
                usleep(500);
            }
            _exit(0);
        }
        // An add that finds the list locked on every try gives up, so the test asks only for at
        // least one success. The file must still end on a whole entry.
        int added = 0;
        for (int i = 0; i < 60; ++i)
            added += QUORAutoBlockIPAdd(("10.9.0." + std::to_string(i)).c_str()) == 0;
        int status = 0;
        ASSERT_EQ(waitpid(shrinker, &status, 0), shrinker);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_GT(added, 0);
        struct stat st;
        ASSERT_EQ(stat(QUOR_AUTOBLOCK_FILE, &st), 0);
        EXPECT_EQ(st.st_size % 8, 0);
    });
}

TEST(AutoBlockScan, LapseAtTheBoundaryAndAcross2038)
{
    Unit("", [] {
        struct Case {
            uint32_t time, expire, now;
            bool live;
        };
        const Case cases[] = {
            {1000, 100, 1099, true},
            {1000, 100, 1100, false}, // time + expire == now: lapsed
            {1000, 0, 0xFFFFFFFF, true},
            {0x7FFFFFF0, 0x20, 0x80000000, true}, // past 2038, still unsigned
            {0x7FFFFFF0, 0x20, 0x80000010, false},
            {0x80000000, 86400, 0x80000001, true},
            {0xFFFFFF00, 0x1000, 0xFFFFFFFF, true}, // the sum passes 2^32 without wrapping
        };
        for (const Case &c : cases) {
            // Each case writes one entry and runs a find for its address, which returns 1 only if
            // the entry is still live. Live means time + expire > now computed without 32-bit
            // wrap, or expire is 0. Example: 0xFFFFFF00 + 0x1000 = 0x100000F00, which is above
            // 0xFFFFFFFF, so the entry is live; wrapped, the sum would be 0xF00 and the entry
            // would lapse.
            SCOPED_TRACE(::testing::Message() << std::hex << c.time << " + " << c.expire << " vs " << c.now);
            WriteList({{c.time, "10.0.0.1"}});
            AutoBlockMmapParam p{};
            p.prot = PROT_READ;
            p.flags = MAP_SHARED;
            p.type = AUTOBLOCK_SCAN_FIND;
            p.lockMode = LOCK_EX | LOCK_NB;
            p.openFlags = O_RDONLY;
            p.size = 8;
            // For now values of 0x80000000 and above this cast gives a negative int; the cases
            // expect the scan to read it back as unsigned.
            p.now = static_cast<int>(c.now);
            p.expire = static_cast<int>(c.expire);
            p.path = QUOR_AUTOBLOCK_FILE;
            struct in_addr a;
            inet_aton("10.0.0.1", &a);
            EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &a), c.live ? 1 : 0);
        }
    });
}

TEST(AutoBlockScan, TypesWindowsAndAListShorterThanAsked)
{
    Unit("", [] {
        // 70000 bytes: two windows, 65536 and 4464 bytes.
        std::vector<Entry> many(8750, Entry{5000, "10.1.1.1"});
        many[8749].ip = "10.2.2.2";
        WriteList(many);
        // The callback is a lambda without captures so it converts to a function pointer, and it
        // reaches the counter only because the counter is static.
        static int seen;
        seen = 0;
        AutoBlockMmapParam p{};
        p.prot = PROT_READ;
        p.flags = MAP_SHARED;
        p.type = AUTOBLOCK_SCAN_CALLBACK;
        p.lockMode = LOCK_EX | LOCK_NB;
        p.openFlags = O_RDONLY;
        // 8750 entries × 8 = 70000 bytes. The scan maps one 65536-byte window (8192 entries) and
        // one of 4464 bytes (558 entries).
        p.size = 70000;
        p.now = 6000;
        p.path = QUOR_AUTOBLOCK_FILE;
        p.callback = [](const AutoBlockEntry *, int, const struct in_addr *) {
            ++seen;
            return 0;
        };
        gRecordMaps = true;
        gMapLengths.clear();
        EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, nullptr), 0);
        gRecordMaps = false;
        EXPECT_EQ(seen, 8750);
        EXPECT_EQ(gMapLengths, (std::vector<size_t>{65536, 4464}));

        // start skips whole windows and entries before it.
        seen = 0;
        // The first window is skipped whole, and 80 bytes skip 10 more entries: 8750 − 8192 − 10 =
        // 548 callbacks.
        p.start = 65536 + 80;
        EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, nullptr), 0);
        EXPECT_EQ(seen, 8750 - 8192 - 10);
        p.start = 0;

        // A list that another process shrank after its size was taken is scanned as it is now.
        WriteList({{5000, "10.1.1.1"}, {5000, "10.2.2.2"}});
        seen = 0;
        EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, nullptr), 0);
        EXPECT_EQ(seen, 2);

        // Copy except a list, clear in place, find.
        struct in_addr drop[2];
        inet_aton("10.1.1.1", &drop[0]);
        // An address of 0 ends the drop list. Copy-except writes every entry not in the list to
        // out.
        drop[1].s_addr = 0;
        int out = open("/etc/out", O_RDWR | O_CREAT | O_TRUNC, 0600);
        p.type = AUTOBLOCK_SCAN_COPY_EXCEPT;
        EXPECT_EQ(AutoBlockIMmapProcess(&p, out, drop), 0);
        close(out);
        std::ifstream in("/etc/out", std::ios::binary);
        std::ostringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), Encode({{5000, "10.2.2.2"}}));
        p.type = AUTOBLOCK_SCAN_CLEAR;
        // Clearing writes into the map, so it needs write protection and O_RDWR. The entry is
        // zeroed rather than removed, which is why the file stays 16 bytes long.
        p.prot = PROT_READ | PROT_WRITE;
        p.openFlags = O_RDWR;
        EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &drop[0]), 0);
        EXPECT_EQ(Encode(List()), Encode({{0, ""}, {5000, "10.2.2.2"}}));
        p.type = AUTOBLOCK_SCAN_FIND;
        EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &drop[0]), 0);

        // Arguments a type needs.
        p.type = AUTOBLOCK_SCAN_COPY;
        EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &drop[0]), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        p.type = 5;
        EXPECT_EQ(AutoBlockIMmapProcess(&p, 0, &drop[0]), -1);
        p.type = AUTOBLOCK_SCAN_FIND;
        p.size = 0;
        EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &drop[0]), -1);
    });
}

TEST(AutoBlockScan, OpenTriesThirtyTimesWhileTheListIsLocked)
{
    Unit("", [] {
        EXPECT_EQ(AutoBlockFileOpen(QUOR_AUTOBLOCK_FILE, O_RDONLY, LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_NOT_FOUND);
        WriteList({{5000, "10.1.1.1"}});
        // flock locks belong to the open file description, so this second open in the same process
        // still blocks the library's own open.
        int holder = open(QUOR_AUTOBLOCK_FILE, O_RDONLY);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        gSleeps = gFlocks = 0;
        EXPECT_EQ(AutoBlockFileOpen(QUOR_AUTOBLOCK_FILE, O_RDONLY, LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_LOCK_FAILED);
        EXPECT_EQ(gFlocks, 30);
        // Thirty tries with a sleep only between them, so none after the last: 29 sleeps.
        EXPECT_EQ(gSleeps, 29);
        // An add waits as long, then fails and leaves the list alone.
        EXPECT_EQ(QUORAutoBlockIPAdd("10.3.3.3"), -1);
        flock(holder, LOCK_UN);
        close(holder);
        EXPECT_EQ(Encode(List()), Encode({{5000, "10.1.1.1"}}));
        int fd = AutoBlockFileOpen(QUOR_AUTOBLOCK_FILE, O_RDONLY, LOCK_EX | LOCK_NB);
        EXPECT_GE(fd, 0);
        AutoBlockFileClose(fd);
        EXPECT_EQ(AutoBlockFileOpen(nullptr, 0, 6), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    });
}

TEST(AutoBlockConf, ReadsAndWritesOnlyWhatChanged)
{
    Unit("autoblock_attempts=\"5\"\nautoblock_notify=\"yes\"\nother=\"x\"\n", [] {
        AutoBlockConf c{};
        ASSERT_EQ(QUORAutoBlockConfGet(&c), 0);
        EXPECT_EQ(c.attempts, 5);
        EXPECT_EQ(c.attemptMin, 0);
        EXPECT_EQ(c.expireDay, 0);
        EXPECT_EQ(c.notify, 1);
        // Fields in order: attempts, attemptMin, expireDay, notify; the read-back checks confirm
        // this order.
        AutoBlockConf want{5, 10, 3, 0};
        ASSERT_EQ(QUORAutoBlockConfSet(&want), 0) << "no FTP daemon to tell is no failure of the set";
        std::ifstream in("/etc/quorinfo.conf");
        std::ostringstream s;
        s << in.rdbuf();
        // Changed keys are rewritten in place, new ones appended (in the hash's order).
        const std::string text = s.str();
        const std::string kept = "unique=\"test\"\nautoblock_attempts=\"5\"\nautoblock_notify=\"no\"\nother=\"x\"\n";
        EXPECT_EQ(text.substr(0, kept.size()), kept);
        EXPECT_NE(text.find("\nautoblock_attempt_min=\"10\"\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nautoblock_expriedday=\"3\"\n"), std::string::npos) << text;
        // The two appended lines, autoblock_attempt_min="10" with its line feed (27 bytes) and
        // autoblock_expriedday="3" with its line feed (25 bytes), add exactly 52 bytes.
        EXPECT_EQ(text.size(), kept.size() + 52);
        AutoBlockConf back{};
        ASSERT_EQ(QUORAutoBlockConfGet(&back), 0);
        EXPECT_EQ(back.attemptMin, 10);
        EXPECT_EQ(back.expireDay, 3);
        EXPECT_EQ(back.notify, 0);
        EXPECT_EQ(QUORAutoBlockConfGet(nullptr), -1);
    });
}
