// The record store: operations and their error codes, the cursor, the meta records, and the
// files as Berkeley DB's own tools see them. Full and read-only file systems: tests/appliance/bdb_test.cpp.
#include <gtest/gtest.h>

#include <quor/bdb.h>
#include <quor/error.h>
#include <quor/list.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

using quor::test::TempDir;

namespace {

// A store handle closed at the end of the test, and the caller buffers of its reads.
struct Store {
    RecordStore *s = nullptr;
    char *key = nullptr, *value = nullptr;
    int cbKey = 0, cbValue = 0;
    Store(const std::string &path, int flags = O_RDWR | O_CREAT, int dup = 0, int mode = QUOR_BDB_MODE_PUBLIC)
        : s(QUORBDbOpen(path.c_str(), flags, dup, mode))
    {
    }
    ~Store()
    {
        if (s)
            QUORBDbClose(s);
        std::free(key);
        std::free(value);
    }
    int set(const std::string &k, const std::string &v)
    {
        return QUORBDbSet(s, k.data(), static_cast<int>(k.size()), v.data(), static_cast<int>(v.size()));
    }
    std::string get(const std::string &k)
    {
        if (QUORBDbGet(s, k.data(), static_cast<int>(k.size()), &value, &cbValue) < 0)
            return "<" + std::to_string(SLIBErrorGet()) + ">";
        return std::string(value, static_cast<size_t>(cbValue));
    }
    // Next record as "key=value", or "<code>".
    std::string next(int skipMeta)
    {
        if (QUORBDbCursorGet(s, skipMeta, &key, &cbKey, &value, &cbValue) < 0)
            return "<" + std::to_string(SLIBErrorGet()) + ">";
        return std::string(key, static_cast<size_t>(cbKey)) + "=" + std::string(value, static_cast<size_t>(cbValue));
    }
    std::vector<std::string> walk(int skipMeta)
    {
        std::vector<std::string> out;
        QUORBDbCursorSetType(s, QUOR_BDB_CURSOR_FIRST);
        for (std::string r; (r = next(skipMeta))[0] != '<';) {
            out.push_back(r);
            QUORBDbCursorSetType(s, QUOR_BDB_CURSOR_NEXT);
        }
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_END_OF_RECORDS);
        return out;
    }
};

const std::string kSync(QUOR_BDB_KEY_SYNC_TIME, QUOR_BDB_KEY_SYNC_TIME_LEN);
const std::string kDeprecated(QUOR_BDB_KEY_DEPRECATED, QUOR_BDB_KEY_DEPRECATED_LEN);
const std::string kExpire(QUOR_BDB_KEY_EXPIRE_TIME, QUOR_BDB_KEY_EXPIRE_TIME_LEN);
const std::string kNotFound = "<" + std::to_string(QUOR_ERR_NOT_FOUND) + ">";
const std::string kEnd = "<" + std::to_string(QUOR_ERR_END_OF_RECORDS) + ">";

std::string Int(int v)
{
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

TEST(RecordStore, GetSetDeleteAndArguments)
{
    TempDir dir;
    Store st(dir.file("s.db"));
    ASSERT_NE(st.s, nullptr);
    EXPECT_EQ(st.s->cursorType, QUOR_BDB_CURSOR_NEXT);
    EXPECT_EQ(st.set(std::string("ALICE", 6), std::string("alice:x:1026:100", 17)), 0);
    EXPECT_EQ(st.get(std::string("ALICE", 6)), std::string("alice:x:1026:100", 17));
    EXPECT_EQ(st.cbValue, 17);                          // the length of the value, not the buffer's capacity
    EXPECT_EQ(st.get("ALICE"), kNotFound);              // the terminator is part of the key
    EXPECT_EQ(st.set(std::string("ALICE", 6), "a"), 0); // a plain store replaces
    EXPECT_EQ(st.get(std::string("ALICE", 6)), "a");
    EXPECT_EQ(QUORBDbDelete(st.s, "ALICE", 6), 0);
    EXPECT_EQ(QUORBDbDelete(st.s, "ALICE", 6), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);

    char *buf = nullptr;
    int cb = 0;
    struct {
        int rc;
    } bad[] = {
        {QUORBDbSet(st.s, "k", 0, "v", 1)},       {QUORBDbSet(st.s, "k", 1, "v", 0)},
        {QUORBDbSet(nullptr, "k", 1, "v", 1)},    {QUORBDbGet(st.s, "k", 0, &buf, &cb)},
        {QUORBDbGet(st.s, "k", 1, nullptr, &cb)}, {QUORBDbDelete(st.s, nullptr, 1)},
        {QUORBDbCursorSetType(st.s, 0)},          {QUORBDbCursorSetType(st.s, 6)},
        {QUORBDbConfSyncTimeSet(nullptr, 1)},     {QUORBDbDeprecatedGet(nullptr)},
    };
    for (auto &b : bad)
        EXPECT_EQ(b.rc, -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(QUORBDbClose(nullptr), -1);
}

TEST(RecordStore, OpenFailuresMapToCodes)
{
    TempDir dir;
    EXPECT_EQ(QUORBDbOpen("", O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    EXPECT_EQ(QUORBDbOpen(dir.file("missing").c_str(), O_RDWR, 0, QUOR_BDB_MODE_PUBLIC), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_NOT_FOUND);

    // A truncated store and a file of another kind are refused, not read.
    {
        Store st(dir.file("t.db"));
        ASSERT_NE(st.s, nullptr);
        ASSERT_EQ(st.set("k", "v"), 0);
    }
    std::filesystem::copy_file(dir.file("t.db"), dir.file("minkey.db"));
    ASSERT_EQ(truncate(dir.file("t.db").c_str(), 5000), 0);
    dir.write("text.db", "not a store\n");
    // A first page whose minimum of keys per page is 0: the library would divide by it.
    {
        int fd = open(dir.file("minkey.db").c_str(), O_WRONLY);
        const char zero[4] = {};
        ASSERT_EQ(pwrite(fd, zero, sizeof zero, 76), 4);
        close(fd);
    }
    for (const char *name : {"t.db", "text.db", "minkey.db"}) {
        EXPECT_EQ(QUORBDbOpen(dir.file(name).c_str(), O_RDWR, 0, QUOR_BDB_MODE_PUBLIC), nullptr) << name;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_DB_BAD_ARGUMENT) << name;
    }

    // A link planted at the store's name is not followed, even to create.
    dir.write("victim", "keep");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("link.db").c_str()), 0);
    EXPECT_EQ(QUORBDbOpen(dir.file("link.db").c_str(), O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_DB_BAD_ARGUMENT);
    EXPECT_EQ(dir.read("victim"), "keep");
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling.db").c_str()), 0);
    EXPECT_EQ(QUORBDbOpen(dir.file("dangling.db").c_str(), O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

// The library creates a file by way of a "__db." temporary beside it and waits for as long as
// that name is taken. In a directory anyone may write, another user's file of that name must
// not hold up, nor fail, the creation of a store; and the creation leaves nothing else behind.
TEST(RecordStore, PlantedLibraryTemporaryDoesNotHoldUpACreate)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    const std::string planted = dir.file("__db.s.db"), path = dir.file("s.db");
    pid_t planter = fork();
    if (planter == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        _exit(fd >= 0 ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(planter, &status, 0), planter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // In a child: a create that waits for ever is cut short long after a sound one has ended.
    pid_t creator = fork();
    if (creator == 0) {
        alarm(120);
        Store s(path);
        _exit(s.s && s.set("k", "v") == 0 ? 0 : 1);
    }
    ASSERT_EQ(waitpid(creator, &status, 0), creator);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"__db.s.db", "s.db"}));
    std::string out;
    EXPECT_EQ(quor::test::RunProgram({"db5.3_verify", path}, &out), 0) << out;
}

TEST(RecordStore, PermissionDeniedAndModes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files modes and to drop to another user";
    TempDir dir;
    {
        Store secret(dir.file("shadow.db"), O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_SECRET);
        Store plain(dir.file("name.db"), O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC);
        ASSERT_TRUE(secret.s && plain.s);
    }
    struct stat st {};
    ASSERT_EQ(stat(dir.file("shadow.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(dir.file("name.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // A root process puts back the mode of an existing store that was opened up.
    ASSERT_EQ(chmod(dir.file("shadow.db").c_str(), 0666), 0);
    {
        Store again(dir.file("shadow.db"), O_RDWR, 0, QUOR_BDB_MODE_SECRET);
    }
    ASSERT_EQ(stat(dir.file("shadow.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Another user: the secret store cannot be opened, nor a store made in root's directory.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        RecordStore *a = QUORBDbOpen(dir.file("shadow.db").c_str(), O_RDWR, 0, QUOR_BDB_MODE_SECRET);
        if (a || SLIBErrorGet() != QUOR_ERR_PERMISSION_DENIED)
            _exit(11);
        RecordStore *b = QUORBDbOpen(dir.file("new.db").c_str(), O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC);
        if (b || SLIBErrorGet() != QUOR_ERR_PERMISSION_DENIED)
            _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RecordStore, MetaRecordsStaySingle)
{
    TempDir dir;
    Store st(dir.file("uid.db"), O_RDWR | O_CREAT, 1);
    ASSERT_NE(st.s, nullptr);
    EXPECT_EQ(QUORBDbIsNeedToRebuild(st.s, 5), -1); // absent
    EXPECT_EQ(QUORBDbDeprecatedGet(st.s), -1);
    EXPECT_EQ(QUORBDbConfSyncTimeSet(st.s, 100), 0);
    EXPECT_EQ(QUORBDbConfSyncTimeSet(st.s, 200), 0);
    EXPECT_EQ(QUORBDbDeprecatedSet(st.s, 0), 0);
    EXPECT_EQ(QUORBDbDeprecatedSet(st.s, 1), 0);
    // Ordinary keys do keep every record in a store with duplicates.
    EXPECT_EQ(st.set(std::string("001026", 7), std::string("ALICE", 6)), 0);
    EXPECT_EQ(st.set(std::string("001026", 7), std::string("BOB", 4)), 0);
    std::vector<std::string> all = st.walk(0);
    EXPECT_EQ(all, (std::vector<std::string>{kDeprecated + "=" + Int(1), kSync + "=" + Int(200),
                                             std::string("001026\0=ALICE\0", 14), std::string("001026\0=BOB\0", 12)}));
    int t = 0;
    EXPECT_EQ(QUORBDbConfSyncTimeGet(st.s, &t), 0);
    EXPECT_EQ(t, 200);
    EXPECT_EQ(QUORBDbIsNeedToRebuild(st.s, 200), 0);
    EXPECT_EQ(QUORBDbIsNeedToRebuild(st.s, 201), 1);
    EXPECT_EQ(QUORBDbDeprecatedGet(st.s), 1);

    // One account of two sharing an id is removed alone.
    EXPECT_EQ(QUORBDbDeleteValue(st.s, "001026", 7, "BOB", 4), 0);
    EXPECT_EQ(st.walk(1), (std::vector<std::string>{std::string("001026\0=ALICE\0", 14)}));
    EXPECT_EQ(QUORBDbDeleteValue(st.s, "001026", 7, "BOB", 4), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
}

TEST(RecordStore, CursorWalks)
{
    TempDir dir;
    Store st(dir.file("s.db"));
    ASSERT_NE(st.s, nullptr);
    ASSERT_EQ(QUORBDbDeprecatedSet(st.s, 0), 0);
    ASSERT_EQ(QUORBDbConfSyncTimeSet(st.s, 7), 0);
    for (const char *k : {"!first", "ALICE", "BOB", "CAROL"})
        ASSERT_EQ(st.set(k, "v"), 0);

    // A fresh handle reads "next" as "first".
    EXPECT_EQ(st.next(0), "!first=v");

    // First with meta records skipped: the first other record, and the cursor goes on forward.
    ASSERT_EQ(QUORBDbDelete(st.s, "!first", 6), 0);
    QUORBDbCursorSetType(st.s, QUOR_BDB_CURSOR_FIRST);
    EXPECT_EQ(st.next(1), "ALICE=v");
    EXPECT_EQ(st.s->cursorType, QUOR_BDB_CURSOR_NEXT);
    EXPECT_EQ(st.next(1), "BOB=v");
    EXPECT_EQ(st.next(1), "CAROL=v");
    EXPECT_EQ(st.next(1), kEnd);

    // Without skipping, a first read that finds a record leaves the mode as it was.
    QUORBDbCursorSetType(st.s, QUOR_BDB_CURSOR_FIRST);
    EXPECT_EQ(st.next(0), kDeprecated + "=" + Int(0));
    EXPECT_EQ(st.s->cursorType, QUOR_BDB_CURSOR_FIRST);

    // Backward: last, then previous until the meta records are passed over to the end.
    QUORBDbCursorSetType(st.s, QUOR_BDB_CURSOR_LAST);
    EXPECT_EQ(st.next(1), "CAROL=v");
    QUORBDbCursorSetType(st.s, QUOR_BDB_CURSOR_PREV);
    EXPECT_EQ(st.next(1), "BOB=v");
    EXPECT_EQ(st.next(1), "ALICE=v");
    EXPECT_EQ(st.next(1), kEnd);

    // At a key: the smallest key not below it.
    QUORBDbCursorSetType(st.s, QUOR_BDB_CURSOR_SET);
    st.key = static_cast<char *>(std::realloc(st.key, 2));
    std::memcpy(st.key, "B", 2);
    st.cbKey = 1;
    EXPECT_EQ(st.next(1), "BOB=v");
    // At a meta key with skipping: goes forward instead of finding the same record again.
    std::memcpy(st.key, "#", 2);
    st.cbKey = 1;
    QUORBDbCursorSetType(st.s, QUOR_BDB_CURSOR_SET);
    EXPECT_EQ(st.next(1), "ALICE=v");
    EXPECT_EQ(st.next(1), "BOB=v");
}

TEST(RecordStore, DomainExpiry)
{
    TempDir dir;
    Store st(dir.file("s.db"));
    ASSERT_NE(st.s, nullptr);
    EXPECT_EQ(QUORBDbDomainIsNeedToRebuild(st.s), 1); // never loaded
    ASSERT_EQ(QUORBDbDomainExpireTimeSet(st.s), 0);
    EXPECT_EQ(QUORBDbDomainIsNeedToRebuild(st.s), 0);
    struct {
        int age;
        int stale;
    } cases[] = {{0, 0}, {299, 0}, {300, 0}, {301, 1}, {-10, 1}, {100000, 1}};
    for (const auto &c : cases) {
        // A second boundary may pass between storing and checking: retry once when it did.
        for (int attempt = 0; attempt < 2; ++attempt) {
            time_t now = time(nullptr);
            int stored = static_cast<int>(now - c.age);
            ASSERT_EQ(st.set(kExpire, Int(stored)), 0);
            int r = QUORBDbDomainIsNeedToRebuild(st.s);
            if (time(nullptr) != now && attempt == 0)
                continue;
            EXPECT_EQ(r, c.stale) << "age " << c.age;
            break;
        }
    }
    int t = 0;
    EXPECT_EQ(QUORBDbDomainExpireTimeGet(st.s, &t), 0);
    EXPECT_EQ(QUORBDbDomainIsNeedToRebuild(nullptr), 0); // a failure other than absent
}

TEST(RecordStore, ListRecordUnderItsKey)
{
    TempDir dir;
    Store st(dir.file("share.db"));
    ASSERT_NE(st.s, nullptr);
    PSLIBSZLIST list = PslSLIBSzListAlloc(0);
    ASSERT_EQ(SLIBSzListPush(&list, "alice"), 0);
    ASSERT_EQ(SLIBSzListPush(&list, "bob"), 1);
    ASSERT_EQ(QUORListDBSet(st.s, "Global", list), 0);
    std::string rec = st.get(std::string("#global", 8));
    ASSERT_EQ(rec.size(), static_cast<size_t>(list->allocSize));
    PSLIBSZLIST back = QUORListDBUnpack(rec.data(), static_cast<int>(rec.size()));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count, 2);
    EXPECT_STREQ(SzSLIBSzListGet(back, 1), "bob");
    SLIBSzListFree(back);
    EXPECT_EQ(QUORListDBSet(nullptr, "x", list), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    SLIBSzListFree(list);
}

TEST(RecordStore, FilesReadByBerkeleyDbTools)
{
    TempDir dir;
    const std::string path = dir.file("s.db");
    {
        Store st(path, O_RDWR | O_CREAT, 1);
        ASSERT_NE(st.s, nullptr);
        ASSERT_EQ(QUORBDbDeprecatedSet(st.s, 0), 0);
        ASSERT_EQ(QUORBDbConfSyncTimeSet(st.s, 0x41424344), 0);
        ASSERT_EQ(QUORBDbDomainExpireTimeSet(st.s), 0);
        ASSERT_EQ(st.set(std::string("000100", 7), std::string("ALICE", 6)), 0);
        ASSERT_EQ(st.set(std::string("000100", 7), std::string("BOB", 4)), 0);
    }
    std::string out;
    ASSERT_EQ(quor::test::RunProgram({"db5.3_verify", path}, &out), 0) << out;
    ASSERT_EQ(quor::test::RunProgram({"db5.3_dump", "-p", path}, &out), 0) << out;
    // The key lengths of the meta records are part of the format: no NUL, NUL, no NUL. The
    // values are ints in the byte order of the machine that wrote them.
    const char *sync =
        std::endian::native == std::endian::big ? "\n #QUOR@SYNC@TIME\n ABCD\n" : "\n #QUOR@SYNC@TIME\n DCBA\n";
    EXPECT_NE(out.find(sync), std::string::npos) << out;
    EXPECT_NE(out.find("\n #QUOR@DEPRECATED\\00\n \\00\\00\\00\\00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n #QUOR@EXPIRE@TIME\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n 000100\\00\n ALICE\\00\n 000100\\00\n BOB\\00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("duplicates=1"), std::string::npos) << out;
    EXPECT_NE(out.find("type=btree"), std::string::npos) << out;
}

} // namespace
