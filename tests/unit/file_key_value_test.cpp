// Key/value files: reading one key, writing one key, removing a key, comparing a value.
#include <quor/error.h>
#include <quor/file.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_fixture.h"

using quor::test::FileSnapshot;

namespace {

// Each helper writes the content into the fixture's "conf" file first, so every call starts from a
// fresh file.
class KeyValue : public quor::test::FileTest {
protected:
    // The value read for key, or "<absent>" / "<error XXXX>".
    std::string read(const std::string &content, const char *key, int flags = 0)
    {
        put(content);
        // The marker lets an absent key prove that the buffer was left as it was.
        char buf[64] = "untouched";
        int r = SLIBFileGetKeyValue(path().c_str(), key, buf, sizeof buf, flags);
        // Any negative result is reported with its error code, so a table row can expect a
        // specific error.
        if (r < 0)
            return "<error " + std::to_string(SLIBErrorGet()) + ">";
        if (r == 0) {
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
            EXPECT_STREQ(buf, "untouched");
            return "<absent>";
        }
        // A found value returns its length plus the terminating NUL, e.g. "value" gives 6.
        EXPECT_EQ(static_cast<size_t>(r), strlen(buf) + 1);
        return buf;
    }
    std::string set(const std::string &content, const char *key, const char *value, const char *format = nullptr)
    {
        put(content);
        // After a successful set, only "conf" may remain in the directory, so no temporary file is
        // left behind.
        EXPECT_EQ(SLIBFileSetKeyValue(path().c_str(), key, value, format), 1);
        EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
        return get();
    }
};

struct ReadCase {
    std::string content;
    const char *key;
    int flags;
    const char *expected;
};

TEST_F(KeyValue, ReadsValuesUnderTheTrimAndMatchRules)
{
    using namespace std::string_literals;
    // Quotes are stripped only when they enclose the whole value. For "\"x\" # note", text follows
    // the closing quote, so the raw text comes back with no comment stripping. "key=" with nothing
    // after it counts as absent, but "key= " and "key=\"\"" are present and empty. A line of the
    // key with no value is skipped, and the next line of that key is used.
    const ReadCase cases[] = {
        {"key=value\n", "key", 0, "value"},
        {"key = value\n", "key", 0, "value"},
        {"key=\"value\"\n", "key", 0, "value"},
        {"key = \"value\"\n", "key", 0, "value"},
        {"key\t=\t\"value\"\n", "key", 0, "value"},
        {"key=\"a b \"\n", "key", 0, "a b "},
        {"key = \"a=b\"\n", "key", 0, "a=b"},
        {"key=\"x\" # note\n", "key", 0, "\"x\" # note"},
        {"key=1\nkey=2\n", "key", 0, "1"},
        {"key=1\nkey=2\n", "key", OP_FIND_LAST, "2"},
        {"key=\n", "key", 0, "<absent>"},
        {"key=\"\"\n", "key", 0, ""},
        {"key= \n", "key", 0, ""},
        {"key\n", "key", 0, "<absent>"},
        // A line without a value is passed over; a later line of the key still counts.
        {"key=\nkey=2\n", "key", 0, "2"},
        {"key=1\nkey=\n", "key", OP_FIND_LAST, "1"},
        {"#key=1\n;key=2\nkey=3\n", "key", 0, "3"},
        {" #key=1\n", "#key", 0, "1"},
        {"Key=1\n", "key", 0, "<absent>"},
        {"other=1\nkey=last", "key", 0, "last"},
        {"key=value\r\n", "key", 0, "value"},
        {"a=1\r\nkey=\"v\"\r\nb=2\r\n", "key", 0, "v"},
        // Opening "=" signs are passed over, and the value follows the key's own "=".
        {"==key=v=w\n", "key", 0, "v=w"},
        {"keyx=1\nkey=2\n", "key", 0, "2"},
        {"", "key", 0, "<absent>"},
        {"\n\n\n", "key", 0, "<absent>"},
        {"key=ab\0cd\n"s, "key", 0, "ab"},
    };
    // The streamed content is cut at its first NUL, so the row with an embedded NUL prints only
    // its head.
    for (const auto &c : cases)
        EXPECT_EQ(read(c.content, c.key, c.flags), c.expected) << "content [" << c.content << "] key " << c.key;
}

TEST_F(KeyValue, ReadsLinesHoldingNulBytesAndLinesOfAnyLength)
{
    // The explicit length 24 keeps the NUL byte. "a=x\0key=hidden" is one line, so the "key" after
    // the NUL is not taken as a line of its own.
    std::string content("a=x\0key=hidden\nkey=seen\n", 24);
    EXPECT_EQ(read(content, "key"), "seen");

    // A 3 MiB value after a 200000-byte line shows that lines of any length are read whole.
    std::string big(3 * 1024 * 1024, 'v');
    put("pad=" + std::string(200000, 'p') + "\nkey=" + big + "\n");
    // A null buffer of size 0 asks only for the size needed, which is the value length plus 1.
    int need = SLIBFileGetKeyValue(path().c_str(), "key", nullptr, 0, 0);
    ASSERT_EQ(need, static_cast<int>(big.size() + 1));
    std::string out(static_cast<size_t>(need), '\0');
    ASSERT_EQ(SLIBFileGetKeyValue(path().c_str(), "key", out.data(), need, 0), need);
    EXPECT_EQ(out.c_str(), big);
}

TEST_F(KeyValue, MeasuresAndRefusesShortBuffersWithoutTouchingThem)
{
    put("key=abc\n");
    // "abc" needs 4 bytes including the NUL.
    EXPECT_EQ(SLIBFileGetKeyValue(path().c_str(), "key", nullptr, 0, 0), 4);

    char small[3] = {'x', 'y', 'z'};
    // One byte short is refused outright. The buffer keeps "xyz" instead of getting a cut-off
    // copy.
    EXPECT_EQ(SLIBFileGetKeyValue(path().c_str(), "key", small, sizeof small, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::string(small, 3), "xyz");

    char exact[4];
    // A buffer of exactly the needed size succeeds.
    EXPECT_EQ(SLIBFileGetKeyValue(path().c_str(), "key", exact, sizeof exact, 0), 4);
    EXPECT_STREQ(exact, "abc");
}

TEST_F(KeyValue, ReportsBadParametersAndUnopenableFiles)
{
    put("key=1\n");
    char buf[8];
    const std::string conf = path();
    const char *file = conf.c_str();
    // Each row breaks one argument: a null file, key or buffer, flags of -1, a path under a
    // missing directory, or a directory.
    struct {
        const char *file, *key;
        char *buf;
        int size, flags, code;
    } cases[] = {
        {nullptr, "key", buf, 8, 0, QUOR_ERR_BAD_PARAMETER},
        {file, nullptr, buf, 8, 0, QUOR_ERR_BAD_PARAMETER},
        {file, "key", buf, 8, -1, QUOR_ERR_BAD_PARAMETER},
        {file, "key", nullptr, 8, 0, QUOR_ERR_BAD_PARAMETER},
        {"/nonexistent/conf", "key", buf, 8, 0, QUOR_ERR_FILE_OPEN_FAILED},
        {dir.path().c_str(), "key", buf, 8, 0, QUOR_ERR_FILE_OPEN_FAILED},
    };
    for (const auto &c : cases) {
        // The code is reset first, so each row's expected error must come from its own call.
        SLIBErrorSetCode(0);
        EXPECT_EQ(SLIBFileGetKeyValue(c.file, c.key, c.buf, c.size, c.flags), -1);
        EXPECT_EQ(SLIBErrorGet(), c.code);
    }
}

TEST_F(KeyValue, SetReplacesTheFirstLineKeepingItsKeyTextAndDropsLaterOnes)
{
    // The matched line keeps its text up to and including the "=", leading spaces too. Only the
    // value after it is replaced.
    EXPECT_EQ(set("  key = old\n", "key", "new"), "  key =new\n");
    // Later lines of the same key are dropped, so the key ends up on one line.
    EXPECT_EQ(set("a=1\nkey=1\nb=2\nkey=1\nc=3\n", "key", "9"), "a=1\nkey=9\nb=2\nc=3\n");
    // With a format given, the key's line is written through it. The commented "#key" line is not
    // a match and stays.
    EXPECT_EQ(set("#key=1\nkey=1\n", "key", "2", "%s=\"%s\"\n"), "#key=1\nkey=\"2\"\n");
    EXPECT_EQ(set("a=1\n", "key", "v"), "a=1\nkey=v\n");
    // A missing final newline is added before the new line is appended.
    EXPECT_EQ(set("a=1", "key", "v"), "a=1\nkey=v\n");
    EXPECT_EQ(set("", "key", "v"), "key=v\n");
    // A bare "key" line with no "=" still counts as the key's line and is replaced.
    EXPECT_EQ(set("key\nb=2\n", "key", "v"), "key=v\nb=2\n");
    EXPECT_EQ(set("==key=1\n", "key", "2"), "==key=2\n");
    EXPECT_EQ(set("key=1", "key", "2"), "key=2\n");
    // The value is written as given; quotes inside it are not escaped.
    EXPECT_EQ(set("key=\"a\" \n", "key", "say \"hi\""), "key=say \"hi\"\n");

    // Lines that are not the key are copied byte for byte: CRLF ends, NULs, long lines.
    std::string odd = std::string("x=1\r\n\0raw\0\n", 11) + std::string(100000, 'L') + "\n";
    EXPECT_EQ(set(odd + "key=1\n", "key", "2"), odd + "key=2\n");
    EXPECT_EQ(set(odd, "key", "2"), odd + "key=2\n");
}

TEST_F(KeyValue, SetWritesAValueThatReadsBack)
{
    put("a=1\nkey = \"old\"\n");
    // The format quotes the value, so the reader keeps its surrounding spaces.
    ASSERT_EQ(SLIBFileSetKeyValue(path().c_str(), "key", " spaced ", "%s=\"%s\"\n"), 1);
    char buf[32];
    // 9 is the 8 characters of " spaced " plus the NUL.
    ASSERT_EQ(SLIBFileGetKeyValue(path().c_str(), "key", buf, sizeof buf, 0), 9);
    EXPECT_STREQ(buf, " spaced ");
}

TEST_F(KeyValue, SetCreatesAMissingFileWithTheDefaultMode)
{
    // The umask is restored right after the call so later tests in the process keep the old mask.
    mode_t old = umask(027);
    EXPECT_EQ(SLIBFileSetKeyValue(path("new").c_str(), "k", "v", nullptr), 1);
    umask(old);
    EXPECT_EQ(get("new"), "k=v\n");
    struct stat st;
    ASSERT_EQ(stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"new"});

    // A missing parent directory is an open failure, and nothing is created.
    EXPECT_EQ(SLIBFileSetKeyValue(path("no/such/dir").c_str(), "k", "v", nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
}

TEST_F(KeyValue, RewriteKeepsOwnerGroupAndMode)
{
    // Only root can give the file another owner.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file another owner";
    put("key=1\n");
    ASSERT_EQ(chown(path().c_str(), 1234, 5678), 0);
    // 02640 includes the set-group-ID bit. The whole st_mode is compared, so that bit must survive
    // the rewrite too.
    ASSERT_EQ(chmod(path().c_str(), 02640), 0);
    FileSnapshot before = FileSnapshot::of(path());
    ASSERT_EQ(SLIBFileSetKeyValue(path().c_str(), "key", "2", nullptr), 1);
    FileSnapshot after = FileSnapshot::of(path());
    EXPECT_EQ(after.content, "key=2\n");
    EXPECT_EQ(after.uid, 1234u);
    EXPECT_EQ(after.gid, 5678u);
    EXPECT_EQ(after.mode, before.mode);
}

TEST_F(KeyValue, SetRefusesBadParametersAndLineEndsLeavingTheFile)
{
    put("key=1\n");
    FileSnapshot before = FileSnapshot::of(path());
    const std::string conf = path();
    const char *file = conf.c_str();
    struct {
        const char *file, *key, *value;
    } cases[] = {
        {nullptr, "k", "v"},           {file, nullptr, "v"}, {file, "k", nullptr},
        {file, "key", "1\nadmin=yes"}, {file, "a\nb", "v"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SLIBFileSetKeyValue(c.file, c.key, c.value, nullptr), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    }
    // untouched also compares inode and modification time, so a refused call must not have
    // rewritten the file at all.
    EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));

    EXPECT_EQ(SLIBFileSetKeyValue(dir.path().c_str(), "k", "v", nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

TEST_F(KeyValue, RemoveKeyDropsEveryLineOfTheKey)
{
    // Three lines count as the key: "key=1", "  key = 3" and the bare "key". "#key=4" is a comment
    // and stays.
    put("key=1\na=2\n  key = 3\n#key=4\nkey\n");
    EXPECT_EQ(SLIBFileRemoveKey(path().c_str(), "key"), 3);
    EXPECT_EQ(get(), "a=2\n#key=4\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

TEST_F(KeyValue, RemoveOfAnAbsentKeyLeavesTheFileUntouched)
{
    put("a=1\n");
    // The times are set far in the past so any rewrite, even within the same second, shows a
    // different mtime.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path().c_str(), old, 0), 0);
    FileSnapshot before = FileSnapshot::of(path());
    EXPECT_EQ(SLIBFileRemoveKey(path().c_str(), "key"), 0);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
    EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});

    EXPECT_EQ(SLIBFileRemoveKey(path("missing").c_str(), "key"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(SLIBFileRemoveKey(nullptr, "key"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST_F(KeyValue, CheckComparesIgnoringAsciiCase)
{
    put("on=YES\noff=no\nlong=" + std::string(600, 'x') + "\n");
    const std::string conf = path();
    const char *file = conf.c_str();
    // The last argument is returned when the key is absent. A match gives 1 and a different value
    // 0.
    EXPECT_EQ(SLIBFileCheckKeyValue(file, "on", "yes", 7), 1);
    EXPECT_EQ(SLIBFileCheckKeyValue(file, "off", "yes", 7), 0);
    EXPECT_EQ(SLIBFileCheckKeyValue(file, "absent", "yes", 7), 7);
    EXPECT_EQ(SLIBFileCheckKeyValue(file, "long", "x", 7), 0); // too long for 512 bytes
    // A missing file gives 0, not the absent-key default.
    EXPECT_EQ(SLIBFileCheckKeyValue(path("missing").c_str(), "on", "yes", 7), 0);
    EXPECT_EQ(SLIBFileCheckKeyValue(file, "on", nullptr, 7), 0);
}

TEST(LineKeyMatch, MatchesTheTrimmedKeyPartAndCutsTheLine)
{
    struct {
        const char *line, *key;
        int match;
        const char *after;
    } cases[] = {
        {"key=v", "key", 1, "key"},   {" key\t= v", "key", 1, " key\t"}, {"\"key\"=v", "key", 1, "\"key\""},
        {"key\n", "key", 1, "key\n"}, {"keys=v", "key", 0, "keys"},      {"#key=v", "key", 0, "#key"},
        {";key=v", "key", 0, ";key"}, {"Key=v", "key", 0, "Key"},        {"==key=v", "key", 1, ""},
    };
    for (const auto &c : cases) {
        std::string copy = c.line;
        // The copy is edited through data(); c_str() then reads up to the NUL the call wrote.
        EXPECT_EQ(SLIBFileLineKeyMatch(copy.data(), c.key), c.match) << c.line;
        EXPECT_STREQ(copy.c_str(), c.after) << c.line;
    }
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBFileLineKeyMatch(nullptr, "k"), 0);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(FileEmpty, EmptiesAFileAndIgnoresAMissingOne)
{
    quor::test::TempDir dir;
    dir.write("log", "some text\n");
    // The call returns 0 whether it emptied a file, was given a missing path, or was given a null
    // one.
    EXPECT_EQ(SLIBFileEmpty(dir.file("log").c_str()), 0);
    EXPECT_EQ(dir.read("log"), "");
    EXPECT_EQ(SLIBFileEmpty(dir.file("no/such").c_str()), 0);
    EXPECT_EQ(SLIBFileEmpty(nullptr), 0);
}

} // namespace

namespace {

// Reads a whole file in binary, or gives "" when it cannot be opened.
std::string Slurp(const std::string &path)
{
    std::string out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

// In a directory where anyone may create entries (world-writable, sticky), a link or FIFO in
// place of the file is removed and a fresh file written: nothing is written, created, copied or
// waited on through it. The same entries elsewhere are the caller's own business.
TEST(KeyValueShared, LinksAndFifosInAStickyDirectoryAreReplaced)
{
    quor::test::TempDir top;
    std::string shared = top.path() + "/shared", secret = top.path() + "/secret";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // chmod sets the sticky, world-writable mode exactly, whatever the umask took from mkdir.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(secret.c_str(), 0700), 0);
    // The victim sits in a 0700 directory. The missing path must still not exist after each case.
    std::string victim = secret + "/notes", missing = secret + "/made", target = shared + "/message";
    struct Case {
        const char *name;
        int (*plant)(const std::string &target, const std::string &victim, const std::string &missing);
    } cases[] = {
        {"link to a file",
         [](const std::string &t, const std::string &v, const std::string &) { return symlink(v.c_str(), t.c_str()); }},
        {"link to a missing file",
         [](const std::string &t, const std::string &, const std::string &m) { return symlink(m.c_str(), t.c_str()); }},
        {"FIFO",
         [](const std::string &t, const std::string &, const std::string &) { return mkfifo(t.c_str(), 0666); }},
        // A hard link would have the rewrite take the victim's lines, owner and mode.
        {"hard link to a file",
         [](const std::string &t, const std::string &v, const std::string &) { return link(v.c_str(), t.c_str()); }},
        // A user's own file, set-id and writable by all: its lines must not become the run's
        // keys, nor its owner and mode the new file's.
        {"another user's file",
         [](const std::string &t, const std::string &, const std::string &) {
             FILE *f = fopen(t.c_str(), "w");
             if (!f)
                 return -1;
             fputs("key=\"planted\"\nextra=\"by the user\"\n", f);
             fclose(f);
             // Owner 65534 and mode 04777 make the planted file another user's set-user-ID file;
             // chown to another user needs privilege.
             return chown(t.c_str(), 65534, 65534) == 0 ? chmod(t.c_str(), 04777) : -1;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            FILE *f = fopen(victim.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs("key=\"old\"\nprivate=\"yes\"\n", f);
            fclose(f);
            ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        }
        // Clears the previous case's result; on the first pass there is nothing to unlink, and the
        // result is ignored.
        unlink(target.c_str());
        ASSERT_EQ(c.plant(target, victim, missing), 0);
        EXPECT_EQ(SLIBFileSetKeyValue(target.c_str(), "key", "new", "%s=\"%s\"\n"), 1);
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        // Afterwards the path must be a plain regular file owned by the running user, with one
        // link and no set-ID or sticky bits.
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07000, 0u);
        EXPECT_EQ(Slurp(target), "key=\"new\"\n");
        // The victim keeps its own lines, so neither the link nor the rewrite reached it.
        EXPECT_EQ(Slurp(victim), "key=\"old\"\nprivate=\"yes\"\n");
        EXPECT_NE(access(missing.c_str(), F_OK), 0);
    }
}

} // namespace
