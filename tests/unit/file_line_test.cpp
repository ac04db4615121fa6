// Line files: matching a line, reading, inserting, replacing and deleting one line, and
// replacing a substring throughout a file.
#include <quor/error.h>
#include <quor/file.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "file_fixture.h"

using quor::test::FileSnapshot;

namespace {

TEST(LineMatch, ContainsHeadTailAndCase)
{
    struct {
        const char *line, *text;
        int flags, match;
    } cases[] = {
        {"lock file = /var/run/rsyncd.lock\n", "lock file =", 0, 1},
        {"  lock file = x\n", "lock file =", 0, 1},
        {"  lock file = x\n", "lock file =", OP_MATCH_HEAD, 0},
        {"root:x:0:0::/root:/bin/sh\n", "root:", OP_MATCH_HEAD, 1},
        {"admin:x:0:0:root:/root:/bin/sh\n", "root:", OP_MATCH_HEAD, 0},
        {"admin:x:0:0:root:/root:/bin/sh\n", "root:", 0, 1},
        {"path = /volume1/public\n", "public", OP_MATCH_TAIL, 1},
        {"path = /volume1/public", "public", OP_MATCH_TAIL, 1},
        {"path = /volume1/public\n", "public\n", OP_MATCH_TAIL, 0},
        {"pub\n", "public", OP_MATCH_TAIL, 0},
        {"public two\n", "public", OP_MATCH_TAIL, 0},
        {"head tail\n", "head", OP_MATCH_HEAD | OP_MATCH_TAIL, 1},
        {"#root:x:0:0\n", "root", 0, 0},
        {"#root:x:0:0\n", "#root", OP_MATCH_HEAD, 0},
        {";root\n", "root", OP_MATCH_TAIL, 0},
        {" #root\n", "#root", 0, 1},
        {"Root:x\n", "root:", OP_MATCH_HEAD, 0},
        {"Root:x\n", "root:", OP_MATCH_HEAD | OP_MATCH_NOCASE, 1},
        {"Stra\xc3\x9f"
         "e 1\n",
         "STRASSE", OP_MATCH_NOCASE, 1},
        {"any\n", "", 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SLIBFileLineMatch(c.line, c.text, c.flags), c.match) << c.line << " / " << c.text;

    SLIBErrorSetCode(0);
    // Flags of -1 are refused with a bad-parameter code. Null arguments give 0.
    EXPECT_EQ(SLIBFileLineMatch("a", "a", -1), 0);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBFileLineMatch(nullptr, "a", 0), 0);
    EXPECT_EQ(SLIBFileLineMatch("a", nullptr, 0), 0);
}

class Lines : public quor::test::FileTest {};

TEST_F(Lines, GetLineCopiesTheChosenLine)
{
    put("#root:x:0:0\nadmin:x:1:1:root:\nroot:x:0:0:/root\r\nroot:last\n");
    char buf[64];
    // The copy drops the newline but keeps a CR. 18 is the 17 bytes of "root:x:0:0:/root\r" plus
    // the NUL.
    EXPECT_EQ(SLIBFileGetLine(path().c_str(), "root:", buf, sizeof buf, OP_MATCH_HEAD), 18);
    EXPECT_STREQ(buf, "root:x:0:0:/root\r");
    // Without HEAD, the admin line contains "root:" and comes first.
    EXPECT_EQ(SLIBFileGetLine(path().c_str(), "root:", buf, sizeof buf, 0), 18);
    EXPECT_STREQ(buf, "admin:x:1:1:root:");
    EXPECT_EQ(SLIBFileGetLine(path().c_str(), "root:", buf, sizeof buf, OP_MATCH_HEAD | OP_FIND_LAST), 10);
    EXPECT_STREQ(buf, "root:last");

    // Too small: the whole buffer is cleared and the call fails.
    char small[8];
    memset(small, 'z', sizeof small);
    EXPECT_EQ(SLIBFileGetLine(path().c_str(), "root:", small, sizeof small, OP_MATCH_HEAD), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BUFFER_TOO_SMALL);
    // A buffer that is too small comes back fully zeroed, not partly filled.
    EXPECT_EQ(std::string(small, sizeof small), std::string(sizeof small, '\0'));

    EXPECT_EQ(SLIBFileGetLine(path().c_str(), "nobody:", buf, sizeof buf, OP_MATCH_HEAD), 0);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
    EXPECT_EQ(SLIBFileGetLine(path("missing").c_str(), "root", buf, sizeof buf, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    // Sizes of 0 and below are bad parameters, not short buffers.
    for (int size : {0, -1}) {
        EXPECT_EQ(SLIBFileGetLine(path().c_str(), "root", buf, size, 0), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    }
    EXPECT_EQ(SLIBFileGetLine(path().c_str(), "root", nullptr, 8, 0), -1);
    EXPECT_EQ(SLIBFileGetLine(path().c_str(), "root", buf, sizeof buf, -1), -1);
}

struct EditCase {
    const char *content;
    // A null text picks the start of the file, or its end with OP_ADD_AFTER.
    const char *text; // NULL: none
    const char *line; // NULL: delete (SetLine)
    int flags;
    int result;
    const char *after;
};

TEST_F(Lines, AddLineInsertsBeforeOrAfterTheChosenLine)
{
    const EditCase cases[] = {
        {"a\nb\n", nullptr, "new", 0, 1, "new\na\nb\n"},
        {"", nullptr, "new", 0, 1, "new\n"},
        {"a\nb\n", nullptr, "new", OP_ADD_AFTER, 1, "a\nb\nnew\n"},
        {"a\nb", nullptr, "new", OP_ADD_AFTER, 1, "a\nb\nnew\n"},
        {"", nullptr, "new", OP_ADD_AFTER, 1, "new\n"},
        {"a\nb\n", "b", "new", 0, 1, "a\nnew\nb\n"},
        {"a\nb\n", "b", "new", OP_ADD_AFTER, 1, "a\nb\nnew\n"},
        {"a\nb", "b", "new", OP_ADD_AFTER, 1, "a\nb\nnew\n"},
        {"a\nb\n", "a", "new", OP_ADD_AFTER, 1, "a\nnew\nb\n"},
        {"x1\nx2\nx3\n", "x", "new", OP_FIND_LAST, 1, "x1\nx2\nnew\nx3\n"},
        {"x1\nx2\nx3\n", "x", "new", OP_FIND_LAST | OP_ADD_AFTER, 1, "x1\nx2\nx3\nnew\n"},
        {"#b\n;b\n", "b", "new", 0, 0, "#b\n;b\n"},
        {"pid file = /x\nlock file = /y\nlog = z\n", "lock file =", "use chroot = no", OP_ADD_AFTER, 1,
         "pid file = /x\nlock file = /y\nuse chroot = no\nlog = z\n"},
    };
    for (const auto &c : cases) {
        put(c.content);
        FileSnapshot before = FileSnapshot::of(path());
        SLIBErrorSetCode(0);
        EXPECT_EQ(SLIBFileAddLine(path().c_str(), c.text, c.line, c.flags), c.result) << c.content;
        EXPECT_EQ(get(), c.after) << c.content;
        EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
        // A result of 0 must also leave the file unrewritten, with the not-found code set.
        if (c.result == 0) {
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
            EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
        }
    }
}

TEST_F(Lines, AddLineCreatesAMissingFileAndRefusesBadInput)
{
    // On a missing file, the line becomes the whole new file even though the text "anything"
    // matches nothing.
    EXPECT_EQ(SLIBFileAddLine(path("new").c_str(), "anything", "first", 0), 1);
    EXPECT_EQ(get("new"), "first\n");
    EXPECT_EQ(SLIBFileAddLine(path("new2").c_str(), nullptr, "first", OP_ADD_AFTER), 1);
    EXPECT_EQ(get("new2"), "first\n");

    put("a\n");
    FileSnapshot before = FileSnapshot::of(path());
    // A line holding a newline would write two lines, so it is refused.
    EXPECT_EQ(SLIBFileAddLine(path().c_str(), nullptr, "evil\nroot::0:0::/:/bin/sh", 0), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBFileAddLine(path().c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(SLIBFileAddLine(nullptr, nullptr, "x", 0), -1);
    EXPECT_EQ(SLIBFileAddLine(path().c_str(), nullptr, "x", -1), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
}

TEST_F(Lines, SetLineReplacesOrDeletesExactlyOneLine)
{
    const EditCase cases[] = {
        {"a:1\nb:2\nb:3\n", "b:", "b:9", OP_MATCH_HEAD, 1, "a:1\nb:9\nb:3\n"},
        {"a:1\nb:2\nb:3\n", "b:", nullptr, OP_MATCH_HEAD, 1, "a:1\nb:3\n"},
        {"a:1\nb:2\nb:3\n", "b:", nullptr, OP_MATCH_HEAD | OP_FIND_LAST, 1, "a:1\nb:2\n"},
        {"a:1\nb:2", "b:", "b:9", 0, 1, "a:1\nb:9\n"},
        {"auth users = x,y\n", "auth users =", "auth users = x", OP_MATCH_HEAD, 1, "auth users = x\n"},
        {"#b:1\n", "b:", "b:9", 0, 0, "#b:1\n"},
        {"a:1\n", "b:", nullptr, 0, 0, "a:1\n"},
    };
    for (const auto &c : cases) {
        put(c.content);
        FileSnapshot before = FileSnapshot::of(path());
        SLIBErrorSetCode(0);
        EXPECT_EQ(SLIBFileSetLine(path().c_str(), c.text, c.line, c.flags), c.result) << c.content;
        EXPECT_EQ(get(), c.after) << c.content;
        EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
        if (c.result == 0) {
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
            EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
        }
    }

    // A missing file is created holding the line.
    EXPECT_EQ(SLIBFileSetLine(path("new").c_str(), "x", "line", 0), 1);
    EXPECT_EQ(get("new"), "line\n");
    // Deleting from a missing file still returns 1 and leaves an empty file.
    EXPECT_EQ(SLIBFileSetLine(path("empty").c_str(), "x", nullptr, 0), 1);
    EXPECT_EQ(get("empty"), "");
    EXPECT_EQ(SLIBFileSetLine(path().c_str(), nullptr, "x", 0), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBFileSetLine(path().c_str(), "a", "two\nlines", 0), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST_F(Lines, ReplaceSubStrReplacesEveryOccurrenceOnce)
{
    struct {
        std::string content;
        const char *from, *to;
        int result;
        std::string after;
    } cases[] = {
        {"aaaa\n", "aa", "a", 2, "aa\n"},
        {"ab\nab ab\n", "ab", "abab", 3, "abab\nabab abab\n"},
        {"uamlist = uams_noguest.so,uams_dhx.so\n", "uams_noguest.so", "uams_guest.so", 1,
         "uamlist = uams_guest.so,uams_dhx.so\n"},
        {std::string("x\0x\nx", 5), "x", "yy", 3, std::string("yy\0yy\nyy", 8)},
        {"a\r\nb\r\n", "\r\n", "\n", 2, "a\nb\n"},
        {"none\n", "x", "y", 0, "none\n"},
    };
    for (const auto &c : cases) {
        put(c.content);
        FileSnapshot before = FileSnapshot::of(path());
        EXPECT_EQ(SLIBFileReplaceSubStr(path().c_str(), c.from, c.to), c.result) << c.from;
        EXPECT_EQ(get(), c.after) << c.from;
        if (c.result == 0) {
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
            EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
        }
    }
    // An empty search string is refused, since it has no occurrences to count.
    EXPECT_EQ(SLIBFileReplaceSubStr(path().c_str(), "", "y"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBFileReplaceSubStr(path("missing").c_str(), "a", "b"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    // No temporary file may be left after all the rewrites above.
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

} // namespace
