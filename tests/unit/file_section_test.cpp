// Section files: header lines, reading a section, adding, replacing, renaming and deleting one.
#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "file_fixture.h"

using quor::test::FileSnapshot;
using quor::test::Hash;

namespace {

using Items = std::map<std::string, std::string>;

TEST(SectionLine, HeadersAndTheNameTheyCarry)
{
    // isHeader is what SLIBFileIsSectionLine must return, matches what SLIBFileMatchSection must
    // return for name.
    struct {
        const char *line, *name;
        int isHeader, matches;
    } cases[] = {
        {"[public]\n", "public", 1, 1},
        {"[public] \t\r\n", "public", 1, 1},
        {"[Public]\n", "public", 1, 0},
        {"[ public]\n", "public", 1, 0},
        {"[ public]\n", " public", 1, 1},
        {"[]\n", "", 1, 1},
        // The name ends at the first "]", and only white space may follow it.
        {"[a]b]\n", "a", 1, 0},
        {"[a]b]\n", "a]b", 1, 0},
        {"[a] ]\n", "a", 1, 0},
        {"[a]x\n", "a", 0, 0},
        {" [a]\n", "a", 0, 0},
        {"[a\n", "a", 0, 0},
        {"[\n", "", 0, 0},
        {"a=1\n", "a", 0, 0},
    };
    for (const auto &c : cases) {
        // The length comes from strlen, so the line end is part of what is checked.
        int len = static_cast<int>(strlen(c.line));
        EXPECT_EQ(SLIBFileIsSectionLine(c.line, len), c.isHeader) << c.line;
        EXPECT_EQ(SLIBFileMatchSection(c.line, len, c.name), c.matches) << c.line << " / " << c.name;
    }
    // A null line gives -1 and sets QUOR_ERR_BAD_PARAMETER; a null name also gives -1.
    EXPECT_EQ(SLIBFileMatchSection(nullptr, 0, "a"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBFileMatchSection("[a]", 3, nullptr), -1);
}

class Sections : public quor::test::FileTest {};

// Covers quoted values, comment keys, padded pairs, lines with no pair or no key, a "[[" line, a
// second [public] and CRLF lines.
const char *kShares = "global=1\n"
                      "[public]\n"
                      "\tpath=\"/volume1/public\"\n"
                      "#comment=kept\n"
                      "  browseable = yes  \n"
                      "no pair here\n"
                      "=nokey\n"
                      "\n"
                      "[[odd header\n"
                      "after=odd\n"
                      "[public]\n"
                      "second=copy\n"
                      "[home]\r\n"
                      "path=/volume1/homes\r\n";

TEST_F(Sections, GetSectionReadsTheFirstBodyUpToTheNextBracketLine)
{
    put(kShares);
    Hash hash({{"kept", "yes"}});
    // Returns the hash's count afterwards: "kept" plus the three pairs read; quotes and padding
    // are stripped, lines without a key are skipped, and reading stops at "[[odd header", so the
    // second [public] is never reached.
    EXPECT_EQ(SLIBFileGetSection(path().c_str(), "public", &hash.h), 4);
    EXPECT_EQ(hash.items(),
              (Items{{"kept", "yes"}, {"path", "/volume1/public"}, {"#comment", "kept"}, {"browseable", "yes"}}));

    Hash home;
    EXPECT_EQ(SLIBFileGetSection(path().c_str(), "home", &home.h), 1);
    EXPECT_EQ(home.items(), (Items{{"path", "/volume1/homes"}}));

    // Clears the code so the next check shows an absent section is not an error; the count stays
    // at 4.
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBFileGetSection(path().c_str(), "absent", &hash.h), 4);
    EXPECT_EQ(SLIBErrorGet(), 0);

    EXPECT_EQ(SLIBFileGetSection(path("missing").c_str(), "public", &hash.h), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(SLIBFileGetSection(path().c_str(), nullptr, &hash.h), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST_F(Sections, AddSectionAppendsOnceWithItsOwnLineEnd)
{
    Hash set({{"bkp_server", "10.0.0.2"}, {"ssh", "1"}});
    const char *format = "\t%s=\"%s\"\n";
    struct {
        const char *content, *prefix;
    } cases[] = {
        {"[a]\nk=v\n", "[a]\nk=v\n"},
        {"[a]\nk=v", "[a]\nk=v\n"},
        {"", "\n"},
    };
    for (const auto &c : cases) {
        put(c.content);
        // An unterminated last line gets its line end before the header, and an empty file gets
        // "\n" first.
        EXPECT_EQ(ErrSLIBFileAddSection(path().c_str(), "nightly", set.h, format), 1);
        EXPECT_EQ(get(), std::string(c.prefix) + "[nightly]\n" + set.lines(format));

        FileSnapshot before = FileSnapshot::of(path());
        // Returns 0 for a name already present and leaves the file untouched.
        EXPECT_EQ(ErrSLIBFileAddSection(path().c_str(), "nightly", set.h, format), 0);
        EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
    }
    EXPECT_EQ(ErrSLIBFileAddSection(path("missing").c_str(), "s", set.h, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    // No temporary file is left behind, and the missing file is not created.
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

TEST_F(Sections, WritersRefuseFormatsAndNamesThatWouldNotReadBack)
{
    put("[a]\nk=v\n");
    FileSnapshot before = FileSnapshot::of(path());
    Hash set({{"k", "v"}}), evil({{"k", "v\n[admin]"}});
    // Each format would write a line that does not read back as one key=value pair.
    for (const char *format : {"%s %s\n", "%s=%s", "=%s%s\n", "%s=\n"}) {
        EXPECT_EQ(ErrSLIBFileAddSection(path().c_str(), "b", set.h, format), -1) << format;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        EXPECT_EQ(ErrSLIBFileSetSection(path().c_str(), "a", nullptr, set.h, format), -1) << format;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    }
    for (const char *name : {"b]c", "b\n[c"}) {
        EXPECT_EQ(ErrSLIBFileAddSection(path().c_str(), name, set.h, nullptr), -1) << name;
        EXPECT_EQ(ErrSLIBFileSetSection(path().c_str(), "a", name, set.h, nullptr), -1) << name;
    }
    // A value carrying a line end and a header is refused, as is a null hash for SetSection.
    EXPECT_EQ(ErrSLIBFileAddSection(path().c_str(), "b", evil.h, nullptr), -1);
    EXPECT_EQ(ErrSLIBFileSetSection(path().c_str(), "a", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
}

TEST_F(Sections, SetSectionReplacesAndRenamesInPlaceKeepingComments)
{
    put("[a]\nx=1\n[old]\nk=1\n#note\n;other\nj=2\n[b]\ny=2\n");
    Hash set({{"k", "9"}});
    // The header is renamed, k takes its new value, comments stay and j=2, absent from the hash,
    // is dropped.
    EXPECT_EQ(ErrSLIBFileSetSection(path().c_str(), "old", "new", set.h, nullptr), 1);
    EXPECT_EQ(get(), "[a]\nx=1\n[new]\nk=9\n#note\n;other\n[b]\ny=2\n");

    // Every header of the name is replaced.
    put("[s]\na=1\n[t]\n[s]\nb=2\n");
    EXPECT_EQ(ErrSLIBFileSetSection(path().c_str(), "s", nullptr, set.h, nullptr), 1);
    EXPECT_EQ(get(), "[s]\nk=9\n[t]\n[s]\nk=9\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

TEST_F(Sections, ModifySectionDeletesWithoutTheWriteFlag)
{
    put("[a]\nx=1\n[gone]\nk=1\n#note\n[b]\ny=2");
    // The header and its pairs go, but #note stays and so joins [a]; the missing last line end is
    // kept as it was.
    EXPECT_EQ(SLIBFileModifySection(path().c_str(), "gone", nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(get(), "[a]\nx=1\n#note\n[b]\ny=2");

    FileSnapshot before = FileSnapshot::of(path());
    // An absent section returns 0 with QUOR_ERR_NOT_FOUND and leaves the file untouched.
    EXPECT_EQ(SLIBFileModifySection(path().c_str(), "absent", nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
    EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));

    EXPECT_EQ(SLIBFileModifySection(path("missing").c_str(), "a", nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

TEST(Hash2File, WritesHeaderAndPairsInSlotOrder)
{
    Hash set({{"a", "1"}, {"b", "2"}});
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    // A null format writes the default lines, a null name writes the pairs without a header, a
    // null hash writes only the header.
    EXPECT_EQ(SLIBSzHash2File(out, "s", set.h, nullptr), 0);
    EXPECT_EQ(SLIBSzHash2File(out, nullptr, set.h, "\t%s=\"%s\"\n"), 0);
    EXPECT_EQ(SLIBSzHash2File(out, "empty", nullptr, nullptr), 0);
    // A format without "=" is refused before anything is written, so nothing of "[x]" appears in
    // the output.
    EXPECT_EQ(SLIBSzHash2File(out, "x", set.h, "%s:%s\n"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    fclose(out);
    EXPECT_EQ(std::string(text, size), "[s]\n" + set.lines() + set.lines("\t%s=\"%s\"\n") + "[empty]\n");
    free(text);
}

} // namespace
