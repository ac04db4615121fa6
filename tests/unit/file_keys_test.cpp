// Many keys at once: reading a set of keys into a hash and rewriting many keys from hashes.
#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>
#include <quor/list.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "file_fixture.h"

using quor::test::FileSnapshot;
using quor::test::Hash;

namespace {

// Owner of a C list for the length of a test.
struct List {
    // The address &l is passed so the callee can replace the pointer; the destructor frees
    // whatever pointer is held at the end.
    PSLIBSZLIST l = PslSLIBSzListAlloc(512);
    List(std::initializer_list<const char *> items = {})
    {
        for (auto *i : items)
            SLIBSzListPush(&l, i);
    }
    ~List() { SLIBSzListFree(l); }
};

using Items = std::map<std::string, std::string>;

class Keys : public quor::test::FileTest {};

TEST_F(Keys, GetKeysReadsEveryKeyWithTheLastValueWinning)
{
    // With no list, every key is read and a later line overrides, so a is 3. b loses its spaces
    // and quotes, and c keeps the text after its first "=" without the CR. Comments, "novalue=",
    // "=nokey" and "plain line" give nothing.
    put("# comment=1\n;x=2\na=1\n b = \"two words\" \nnovalue=\n=nokey\nplain line\na=3\nc=x=y\r\n");
    Hash hash({{"kept", "from before"}});
    // 4 matches the four entries the hash holds afterwards, the earlier "kept" included.
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), nullptr, &hash.h, "="), 4);
    EXPECT_EQ(hash.items(), (Items{{"kept", "from before"}, {"a", "3"}, {"b", "two words"}, {"c", "x=y"}}));

    List none;
    Hash again;
    // An empty list, unlike a null one, gives 3.
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), none.l, &again.h, "="), 3);
}

TEST_F(Keys, GetKeysTakesEachWantedKeyFromItsFirstLine)
{
    put("a=1\nb=2\na=3\nc=4\n");
    List wanted({"a", "c", "absent"});
    Hash hash;
    // With a list, a takes its first line's value 1, and "absent" is not counted, so the result is
    // 2.
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), wanted.l, &hash.h, "="), 2);
    EXPECT_EQ(hash.items(), (Items{{"a", "1"}, {"c", "4"}}));
    EXPECT_EQ(wanted.l->count, 3) << "the caller's list is left alone";

    // Any of the separator characters ends the key.
    put("x:1\ny=2\n");
    Hash seps;
    // Every character of the separator string can end a key.
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), nullptr, &seps.h, ":="), 2);
    EXPECT_EQ(seps.items(), (Items{{"x", "1"}, {"y", "2"}}));
}

TEST_F(Keys, GetKeysStopsReadingOnceEveryWantedKeyIsFound)
{
    // What follows the wanted keys is a line no reader accepts: reading on would fail the call.
    put("a=1\nb=2\n" + std::string((4u << 20) + 1, 'x'));
    List wanted({"a", "b"});
    Hash hash;
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), wanted.l, &hash.h, "="), 2);
    Hash all;
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), nullptr, &all.h, "="), -1);
}

TEST_F(Keys, GetKeysGrowsTheHashAndReportsErrors)
{
    std::string content;
    for (int i = 0; i < 300; ++i)
        content += "key" + std::to_string(i) + "=" + std::string(40, 'v') + "\n";
    put(content);
    Hash hash;
    // 300 keys with 40-byte values; key299 is checked to show the last line was stored.
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), nullptr, &hash.h, "="), 300);
    EXPECT_STREQ(SzSLIBSzHashGetValue(hash.h, "key299"), std::string(40, 'v').c_str());

    EXPECT_EQ(SLIBFileGetKeys(path("missing").c_str(), nullptr, &hash.h, "="), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    // The same hash is reused for the failing calls, which need a null hash address or separator
    // string to be refused.
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), nullptr, nullptr, "="), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBFileGetKeys(path().c_str(), nullptr, &hash.h, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST_F(Keys, SetKeysReplacesDropsAndAppendsInOnePass)
{
    struct {
        const char *content;
        std::initializer_list<std::pair<const char *, const char *>> values;
        std::initializer_list<std::pair<const char *, const char *>> drop;
        const char *format;
        int count;
        const char *after;
    } cases[] = {
        {"a=0\nb=2\n", {{"a", "1"}, {"z", "9"}}, {}, nullptr, 2, "a=1\nb=2\nz=9\n"},
        {"a=0\nb=2\nc=3\n", {{"a", "1"}}, {{"b", ""}}, nullptr, 2, "a=1\nc=3\n"},
        {"a=0\na=5\n", {{"a", "1"}}, {}, nullptr, 1, "a=1\na=5\n"},
        {"  #a=0\n;a=1\n a = 0 \n", {{"a", "1"}}, {}, "%s=\"%s\"\n", 1, "  #a=0\n;a=1\na=\"1\"\n"},
        {"b=2", {{"a", "1"}}, {}, nullptr, 1, "b=2\na=1\n"},
        {"b=2\n", {{"", "skipped"}}, {}, nullptr, 0, "b=2\n"},
        {"b=2\n", {}, {{"zz", ""}}, nullptr, 0, "b=2\n"},
    };
    for (const auto &c : cases) {
        put(c.content);
        Hash values(c.values), drop(c.drop);
        EXPECT_EQ(SLIBFileSetKeys(path().c_str(), values.h, drop.h, c.format), c.count) << c.content;
        EXPECT_EQ(get(), c.after) << c.content;
        EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
    }
}

TEST_F(Keys, SetKeysConsumesTheHashes)
{
    put("a=0\nb=2\n");
    Hash values({{"a", "1"}, {"z", "9"}}), drop({{"b", ""}, {"never", ""}});
    // 3 counts a replaced, z appended and b dropped.
    EXPECT_EQ(SLIBFileSetKeys(path().c_str(), values.h, drop.h, nullptr), 3);
    // Values are taken out as they are written; the drop hash keeps only keys no line matched.
    EXPECT_EQ(values.h->entryCount, 0);
    EXPECT_EQ(drop.items(), (Items{{"never", ""}}));
}

TEST_F(Keys, SetKeysCreatesAMissingFileWithMode0644)
{
    // umask 077 would leave 0600, so the 0644 result shows the mode does not follow the umask.
    mode_t old = umask(077);
    Hash values({{"k", "v"}});
    EXPECT_EQ(SLIBFileSetKeys(path("new").c_str(), values.h, nullptr, "%s=\"%s\"\n"), 1);
    umask(old);
    EXPECT_EQ(get("new"), "k=\"v\"\n");
    struct stat st;
    ASSERT_EQ(stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST_F(Keys, SetKeysRefusesLineEndsAndBadParameters)
{
    put("a=0\n");
    FileSnapshot before = FileSnapshot::of(path());
    Hash evil({{"a", "1\nadmin=yes"}});
    // A newline in a value is refused before any write, and the untouched check proves the file
    // was not rewritten.
    EXPECT_EQ(SLIBFileSetKeys(path().c_str(), evil.h, nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBFileSetKeys(path().c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_TRUE(FileSnapshot::of(path()).untouched(before));
}

TEST(LineKeyMoveHash2File, DecidesOneLine)
{
    Hash values({{"a", "1"}}), drop({{"b", ""}});
    char *text = nullptr;
    size_t size = 0;
    // open_memstream gathers what the call writes; text and size are valid only after fclose and
    // must be freed.
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    // Lines whose key is in neither hash, comments and lines without a key return 0 and write
    // nothing; copying them is left to the caller.
    EXPECT_EQ(SLIBILineKeyMoveHash2File(out, "c=3\n", values.h, drop.h, nullptr), 0);
    EXPECT_EQ(SLIBILineKeyMoveHash2File(out, "  # a=3\n", values.h, drop.h, nullptr), 0);
    EXPECT_EQ(SLIBILineKeyMoveHash2File(out, "no key here\n", values.h, drop.h, nullptr), 0);
    // A dropped key returns 1 and writes nothing.
    EXPECT_EQ(SLIBILineKeyMoveHash2File(out, " b = 2\n", values.h, drop.h, nullptr), 1);
    // A replaced key returns 1 and writes its line through the format.
    EXPECT_EQ(SLIBILineKeyMoveHash2File(out, "\ta\t=\t0\n", values.h, drop.h, "%s=\"%s\"\n"), 1);
    // a was taken out of the hash by the call before, so this line is no longer the function's.
    EXPECT_EQ(SLIBILineKeyMoveHash2File(out, "a=0\n", values.h, drop.h, nullptr), 0);
    fclose(out);
    EXPECT_EQ(std::string(text, size), "a=\"1\"\n");
    free(text);
    EXPECT_EQ(values.h->entryCount, 0);
    EXPECT_EQ(drop.h->entryCount, 0);
    EXPECT_EQ(SLIBILineKeyMoveHash2File(nullptr, "a=0", values.h, nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

} // namespace
