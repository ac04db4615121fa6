// The event log file on its own: byte layout, the circular store, the wrap marker and
// concurrent writers. The class table, the configuration file and the user name taken from the
// user database are tested in tests/appliance/eventlog_test.cpp.
#include <quor/error.h>
#include <quor/eventlog.h>
#include <quor/lock.h>

#include "eventlog/eventlog_internal.h"
#include "support/event_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

using quor::test::TempDir;
namespace el = quor::eventlog;

// Counts the messages that say a log was rebuilt, and passes every message on.
namespace {
int gRebuilt = 0;
} // namespace

extern "C" void syslog(int priority, const char *format, ...)
{
    if (std::strstr(format, "damaged record chain"))
        ++gRebuilt;
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}

namespace {

std::string Be16(uint32_t v)
{
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Be32(uint32_t v)
{
    return Be16(v >> 16) + Be16(v & 0xFFFF);
}

struct Header {
    uint32_t head, tail;
};

Header HeaderOf(const std::string &bytes)
{
    auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    return {el::GetBe32(p + 8), el::GetBe32(p + 12)};
}

// Every record from head to tail, oldest first, as a reader of the file sees them.
std::vector<el::Record> ReadBack(const std::string &path)
{
    return quor::test::ReadEvents(path, quor::test::EventRead::Strict);
}

// Events with a fixed program and user name, so that every record of a text has one size.
class EventLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("USERNAME", "alice", 1);
        saved_ = el::Limit();
    }
    void TearDown() override
    {
        unsetenv("USERNAME");
        el::Limit() = saved_;
    }
    int Write(const std::string &text, int level = 1, uint32_t code = 0x11800E02)
    {
        return QUORLogWriteRecord(path_.c_str(), level, code, text.c_str(), "", nullptr, "d");
    }
    // The size of a record holding text as its first string (see Write).
    static uint32_t SizeOf(const std::string &text)
    {
        return static_cast<uint32_t>(24 + std::string(program_invocation_short_name).size() + 5 + text.size() + 1);
    }
    TempDir dir_;
    std::string path_ = dir_.file("quorsys.log");
    int saved_ = 0;
};

TEST_F(EventLogFile, RecordsAreWrittenBigEndianByteForByte)
{
    setenv("USERNAME", "root", 1); // recorded as admin
    el::Limit() = 4096;
    time_t before = time(nullptr);
    ASSERT_EQ(QUORLogWriteRecord(path_.c_str(), 0x10002, 0x12A00003, "10.0.0.7", " ", "", "x"), 0);
    ASSERT_EQ(QUORLogWriteRecord(path_.c_str(), 3, 0x11100800, "mail", "", "", ""), 0);
    time_t after = time(nullptr);

    std::string got = dir_.read("quorsys.log");
    const std::string prog = program_invocation_short_name;
    ASSERT_GT(got.size(), 28u);
    // The time is the one field the test cannot know in advance: taken from the file, checked
    // against the clock, and put into the expected bytes.
    auto *p = reinterpret_cast<const unsigned char *>(got.data());
    uint32_t t1 = el::GetBe32(p + 16 + 4);
    EXPECT_GE(t1, static_cast<uint32_t>(before));
    EXPECT_LE(t1, static_cast<uint32_t>(after));
    uint32_t len1 = 24 + static_cast<uint32_t>(prog.size()) + 5 + 8 + 1 + 0 + 1;
    uint32_t t2 = el::GetBe32(p + 16 + len1 + 4);
    uint32_t len2 = 24 + static_cast<uint32_t>(prog.size()) + 5 + 4;

    std::string want = std::string("QUOR") + Be32(0) + Be32(16) + Be32(16 + len1 + len2);
    want += Be16(len1) + Be16(0x0002) + Be32(t1) + Be16(static_cast<uint32_t>(prog.size())) + Be16(5) +
            Be32(0x12A00003) + Be16(8) + Be16(1) + Be16(0) + Be16(1) + prog + "admin" + "10.0.0.7" + " " + "x";
    want += Be16(len2) + Be16(3) + Be32(t2) + Be16(static_cast<uint32_t>(prog.size())) + Be16(5) + Be32(0x11100800) +
            Be16(4) + Be16(0) + Be16(0) + Be16(0) + prog + "admin" + "mail";
    EXPECT_EQ(got, want);

    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(EventLogFile, RecordsExactlyFillingTheFileThenWrapPastJustEnoughOldOnes)
{
    const uint32_t r = SizeOf("0000");
    // Room for exactly five records and the wrap marker.
    el::Limit() = static_cast<int>(16 + 5 * r + 2);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Write("000" + std::to_string(i)), 0);
    std::string full = dir_.read("quorsys.log");
    EXPECT_EQ(HeaderOf(full).head, 16u);
    EXPECT_EQ(HeaderOf(full).tail, 16 + 5 * r) << "the fifth record fits up to the marker's two bytes";
    EXPECT_EQ(ReadBack(path_).size(), 5u);

    // The sixth goes to 16 behind a wrap marker; head moves past more than its size: two
    // records of the same size (freed must exceed the new record).
    ASSERT_EQ(Write("0005"), 0);
    std::string wrapped = dir_.read("quorsys.log");
    EXPECT_EQ(wrapped.substr(16 + 5 * r, 2), std::string(2, '\0'));
    EXPECT_EQ(HeaderOf(wrapped).tail, 16 + r);
    EXPECT_EQ(HeaderOf(wrapped).head, 16 + 2 * r);
    std::vector<std::string> seen;
    for (const el::Record &rec : ReadBack(path_))
        seen.push_back(rec.text[0]);
    EXPECT_EQ(seen, (std::vector<std::string>{"0002", "0003", "0004", "0005"}));

    // Going on keeps the newest records in order, whatever the number of turns.
    for (int i = 6; i < 40; ++i)
        ASSERT_EQ(Write("00" + std::to_string(i)), 0);
    seen.clear();
    for (const el::Record &rec : ReadBack(path_))
        seen.push_back(rec.text[0]);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "0039");
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(std::stoi(seen[i]), std::stoi(seen[i - 1]) + 1);
    EXPECT_GE(seen.size(), 3u);
}

TEST_F(EventLogFile, RecordsOfMixedSizesWrapWithoutLosingTheNewestOrCrossingTheLimit)
{
    el::Limit() = 1024;
    std::string last;
    for (int i = 0; i < 120; ++i) {
        last = std::to_string(i) + std::string(static_cast<std::size_t>((i * 37) % 300), 'x');
        ASSERT_EQ(Write(last), 0) << i;
        std::string bytes = dir_.read("quorsys.log");
        ASSERT_LE(bytes.size(), 1024u) << "no record crosses the limit";
        auto recs = ReadBack(path_);
        ASSERT_FALSE(recs.empty());
        ASSERT_EQ(recs.back().text[0], last);
    }
}

TEST_F(EventLogFile, ARecordTooLargeForTheLogFailsAndLeavesTheFileAlone)
{
    el::Limit() = 200;
    ASSERT_EQ(Write("small"), 0);
    std::string before = dir_.read("quorsys.log");
    EXPECT_EQ(Write(std::string(200, 'y')), -1);
    EXPECT_EQ(dir_.read("quorsys.log"), before);
    EXPECT_EQ(ReadBack(path_).size(), 1u);
    // One that fits only when the log is emptied of everything before it goes in.
    std::string big(200 - 18 - SizeOf(""), 'z');
    ASSERT_EQ(Write(big), 0);
    auto recs = ReadBack(path_);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].text[0], big);
    // Texts whose sum cannot be told in a 16-bit length are refused, not cut.
    el::Limit() = 1 << 20;
    EXPECT_EQ(Write(std::string(70000, 'q')), -1);
}

TEST_F(EventLogFile, ADamagedHeaderStartsTheLogOver)
{
    el::Limit() = 4096;
    dir_.write("quorsys.log", "JUNKJUNKJUNKJUNKmore junk");
    ASSERT_EQ(Write("fresh"), 0);
    auto recs = ReadBack(path_);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].text[0], "fresh");
    // Head and tail pointing outside the file read as an empty log.
    std::string bytes = dir_.read("quorsys.log");
    bytes.replace(8, 8, Be32(999999) + Be32(7));
    dir_.write("quorsys.log", bytes);
    ASSERT_EQ(Write("again"), 0);
    recs = ReadBack(path_);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].text[0], "again");
}

// A record of exactly `size` bytes whose first text is `name`.
std::string Rec(const std::string &name, uint32_t size = 40)
{
    el::Record r;
    r.program = "p";
    r.user = "u";
    r.text[0] = name;
    r.text[1] = std::string(size - el::kRecordHeader - 2 - name.size(), '.');
    std::string out;
    EXPECT_TRUE(el::Encode(r, out));
    EXPECT_EQ(out.size(), size);
    return out;
}

std::string Log(uint32_t head, uint32_t tail, const std::string &area)
{
    return std::string("QUOR") + Be32(0) + Be32(head) + Be32(tail) + area;
}

// The record area with `bytes` placed at file offset `at`, zeros elsewhere.
std::string Place(std::string area, uint32_t at, const std::string &bytes)
{
    at -= 16;
    if (area.size() < at + bytes.size())
        area.resize(at + bytes.size(), '\0');
    area.replace(at, bytes.size(), bytes);
    return area;
}

std::vector<std::string> Names(const std::vector<el::Record> &recs)
{
    std::vector<std::string> names;
    for (const el::Record &r : recs)
        names.push_back(r.text[0]);
    return names;
}

// Logs whose header is sound but whose records do not lead from head to tail. A write keeps
// the records a reader can still reach, puts the new one where a reader finds it, says once
// that the log was rebuilt, and never grows the file past its limit.
TEST_F(EventLogFile, ADamagedRecordChainIsCutBackBeforeAWrite)
{
    const std::string a = Rec("A"), b = Rec("B"), c = Rec("C"), x = Rec("X"), y = Rec("Y");
    std::string shortLength = b, badTexts = b, pastEnd = c;
    shortLength.replace(0, 2, Be16(5));
    badTexts.replace(18, 2, Be16(static_cast<uint32_t>(b.size()))); // text 2 longer than the record
    pastEnd.replace(0, 2, Be16(1000));
    // Records that fill the log up to one byte short of its limit: no room for the marker.
    std::string full;
    std::vector<std::string> fullNames;
    for (int i = 0; i < 50; ++i) {
        fullNames.push_back("F" + std::to_string(i));
        full += Rec(fullNames.back());
    }
    fullNames.push_back("G");
    full += Rec("G", 31);
    // Wrapped: older records at 1000 up to a marker, newer ones from 16.
    const std::string older = Place(Place("", 1000, x + y), 1080, std::string(2, '\0'));

    struct Case {
        const char *what;
        std::string file;
        std::vector<std::string> kept; // the records before the new one, oldest first
        bool rebuilt;
    };
    const Case cases[] = {
        {"tail inside the last record", Log(16, 106, a + b + c), {"A", "B"}, true},
        {"a zero length before tail", Log(16, 136, a + std::string(40, '\0') + c), {"A"}, true},
        {"a length shorter than a record header", Log(16, 136, a + shortLength + c), {"A"}, true},
        {"a record whose texts do not add up to its length", Log(16, 136, a + badTexts + c), {"A"}, true},
        {"a length past the end of the file", Log(16, 136, a + b + pastEnd), {"A", "B"}, true},
        {"wrapped, the newer part runs past tail", Log(1000, 66, Place(older, 16, a + b)), {"X", "Y", "A"}, true},
        {"wrapped, damaged bytes in the older part", Log(1000, 96, Place(Place(older, 1040, Be16(7)), 16, a + b)),
         {"X", "A", "B"},
         true},
        {"tail at the end of the file, one byte short of the limit", Log(16, 2047, full), fullNames, false},
    };
    el::Limit() = 2048;
    const uint32_t len = SizeOf("new");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        dir_.write("quorsys.log", k.file);
        gRebuilt = 0;
        ASSERT_EQ(Write("new"), 0);
        EXPECT_EQ(gRebuilt, k.rebuilt ? 1 : 0);
        EXPECT_LE(dir_.read("quorsys.log").size(), 2048u);
        std::vector<std::string> want = k.kept;
        if (!k.rebuilt) {
            // Full: the oldest records make room, just enough of them to free more than the new one.
            uint32_t freed = 0;
            while (freed <= len) {
                freed += 40;
                want.erase(want.begin());
            }
        }
        want.push_back("new");
        EXPECT_EQ(Names(ReadBack(path_)), want);
        // The log is sound again: the next write finds nothing to repair and is read back too.
        ASSERT_EQ(Write("next"), 0);
        EXPECT_EQ(gRebuilt, k.rebuilt ? 1 : 0);
        EXPECT_LE(dir_.read("quorsys.log").size(), 2048u);
        auto names = Names(ReadBack(path_));
        names.erase(names.begin(), names.end() - std::min<std::size_t>(names.size(), 2));
        EXPECT_EQ(names, (std::vector<std::string>{"new", "next"}));
    }
}

TEST_F(EventLogFile, ConcurrentWritersNeverTearARecord)
{
    el::Limit() = 8192;
    constexpr int kWriters = 4, kEach = 60;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < kEach; ++i)
                bad += Write(std::to_string(w) + ":" + std::to_string(i) +
                             std::string(static_cast<std::size_t>(w * 40 + i), '.')) != 0;
            _exit(bad);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each writer's records appear in its own order, every one whole.
    std::map<int, int> lastOf;
    auto recs = ReadBack(path_);
    EXPECT_GT(recs.size(), 20u);
    for (const el::Record &r : recs) {
        int w = std::stoi(r.text[0]);
        int i = std::stoi(r.text[0].substr(r.text[0].find(':') + 1));
        std::string want =
            std::to_string(w) + ":" + std::to_string(i) + std::string(static_cast<std::size_t>(w * 40 + i), '.');
        EXPECT_EQ(r.text[0], want);
        EXPECT_EQ(r.user, "alice");
        if (lastOf.count(w)) {
            EXPECT_GT(i, lastOf[w]);
        }
        lastOf[w] = i;
    }
}

} // namespace
