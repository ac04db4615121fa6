// The cache protocol with a small database of its own: two plain files cached in three
// stores, one with duplicate keys and one holding secrets.
#include <gtest/gtest.h>

#include <quor/bdb.h>
#include <quor/error.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using quor::test::TempDir;

namespace {

// The three values index both stores[] and set[]: kName is 0, kId is 1 and kSecret is 2.
enum { kName, kId, kSecret };

// Plain files: "users" holds "name:id" lines, "secrets" holds "name:hash" lines.
struct Db {
    TempDir dir;
    // Each store file is the prefix plus its suffix, e.g. "<dir>/.db.test.name.0965"; the tmp
    // prefix gives the cache a second name family beside it.
    std::string prefix = dir.file(".db.test"), tmp = dir.file(".db.test.tmp");
    std::string users = dir.file("users"), secrets = dir.file("secrets");
    const char *sources[2] = {users.c_str(), secrets.c_str()};
    // Only the id store has 1 in the second field, and it is the store that gets two records under
    // the key "1026", one for alice and one for bob.
    QUORBDBCACHESTORE stores[3] = {
        {".name.0965", 0, QUOR_BDB_MODE_PUBLIC, 0},
        {".id.0965", 1, QUOR_BDB_MODE_PUBLIC, 0},
        {".secret.0965", 0, QUOR_BDB_MODE_SECRET, 1},
    };
    int order[3] = {kName, kSecret, kId};
    // Counts calls to Build, so a test can tell a rebuild done in this process from a reopen of
    // existing files.
    int builds = 0;
    // When set, Build fails at once with QUOR_ERR_FILE_OPEN_FAILED and writes nothing.
    bool failBuild = false;
    QUORBDBCACHE cache{};
    // Filled by the cache calls with one handle per store, in the same index order as stores[].
    RecordStore *set[3] = {};

    // The cache keeps pointers into this object's strings and arrays and passes this object back
    // to Build, so it is only valid while this Db stays where it was built.
    Db()
    {
        cache.szPrefix = prefix.c_str();
        cache.szTmpPrefix = tmp.c_str();
        cache.cStores = 3;
        cache.rgStores = stores;
        cache.rgOrder = order;
        cache.cSources = 2;
        cache.rgszSources = sources;
        cache.pfnBuild = &Build;
        cache.pBuildCtx = this;
        // Both users share id 1026, so the id store must keep duplicate keys.
        dir.write("users", "alice:1026\nbob:1026\n");
        dir.write("secrets", "alice:AAAA\n");
    }
    // The first test shows that a close nulls the handles it closes, so a set a test already
    // closed is not closed again here.
    ~Db() { QUORBDbCacheClose(&cache, set); }

    // Reads both plain files again on every call. For the line "alice:1026" it stores "alice" ->
    // "alice:1026" in the name store and "1026" -> "alice" in the id store; secrets lines go only
    // to the secret store. Any failed set returns -1.
    static int Build(RecordStore **st, void *ctx)
    {
        auto *db = static_cast<Db *>(ctx);
        ++db->builds;
        if (db->failBuild) {
            SLIBErrorSetCode(QUOR_ERR_FILE_OPEN_FAILED);
            return -1;
        }
        for (auto [file, store] : {std::pair{db->users, kName}, std::pair{db->secrets, kSecret}}) {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) {
                // A line without ':' gives npos, so name is the whole line and npos + 1 wraps to
                // 0, making rest the whole line too.
                std::string name = line.substr(0, line.find(':')), rest = line.substr(line.find(':') + 1);
                // Keys and values are stored with their NUL, so Records can read them back as C
                // strings.
                if (QUORBDbSet(st[store], name.c_str(), static_cast<int>(name.size() + 1), line.c_str(),
                               static_cast<int>(line.size() + 1)) < 0)
                    return -1;
                // Only the users file feeds the id index.
                if (store == kName && QUORBDbSet(st[kId], rest.c_str(), static_cast<int>(rest.size() + 1), name.c_str(),
                                                 static_cast<int>(name.size() + 1)) < 0)
                    return -1;
            }
        }
        return 0;
    }

    // Path of one store's file, used to stat, truncate or unlink it behind the cache's back.
    std::string path(int store) const { return prefix + stores[store].szSuffix; }

    // Every record of a store except the meta records, as "key=value".
    static std::vector<std::string> Records(RecordStore *s)
    {
        std::vector<std::string> out;
        char *k = nullptr, *v = nullptr;
        int ck = 0, cv = 0;
        // After a first read that skips meta records, the cursor switches itself to "next". That
        // is why the loop never sets the type again.
        QUORBDbCursorSetType(s, QUOR_BDB_CURSOR_FIRST);
        while (QUORBDbCursorGet(s, 1, &k, &ck, &v, &cv) == 0)
            out.push_back(std::string(k) + "=" + std::string(v));
        // The cursor reuses and grows the same two buffers, so they are freed once after the walk.
        std::free(k);
        std::free(v);
        return out;
    }

    // Moves a plain file's modification time, as an outside edit does.
    void Touch(const std::string &file, int seconds)
    {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // Access and modification times are both set to the old mtime plus the offset; a negative
        // offset moves the file into the past.
        struct timeval tv[2] = {{st.st_mtime + seconds, 0}, {st.st_mtime + seconds, 0}};
        ASSERT_EQ(utimes(file.c_str(), tv), 0);
    }
};

TEST(RecordCache, AlmostEmptySetIsBuiltOnceAndTrusted)
{
    Db db;
    db.dir.write("users", "");
    db.dir.write("secrets", "");
    // 1 means the set was built, 0 means existing files were opened without a build.
    ASSERT_EQ(QUORBDbCacheOpen(&db.cache, db.set), 1);
    EXPECT_EQ(db.builds, 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(db.set[i], nullptr);
        // Even a store with no user records reaches the cache's minimum size, so the empty set is
        // not taken for a cut-short one.
        EXPECT_GE(std::filesystem::file_size(db.path(i)), static_cast<uintmax_t>(QUOR_BDB_CACHE_MIN_SIZE));
        EXPECT_EQ(QUORBDbDeprecatedGet(db.set[i]), 0);
    }
    // Opened again, the empty set passes the size check and is not built again.
    RecordStore *again[3] = {};
    EXPECT_EQ(QUORBDbCacheOpen(&db.cache, again), 0);
    EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 0);
    EXPECT_EQ(db.builds, 1);
    QUORBDbCacheClose(&db.cache, again);
    EXPECT_EQ(again[0], nullptr);
}

TEST(RecordCache, BuildFillsStoresWithTheirModesAndSyncTimes)
{
    Db db;
    ASSERT_EQ(QUORBDbCacheOpen(&db.cache, db.set), 1);
    EXPECT_EQ(Db::Records(db.set[kName]), (std::vector<std::string>{"alice=alice:1026", "bob=bob:1026"}));
    EXPECT_EQ(Db::Records(db.set[kId]), (std::vector<std::string>{"1026=alice", "1026=bob"}));
    EXPECT_EQ(Db::Records(db.set[kSecret]), (std::vector<std::string>{"alice=alice:AAAA"}));
    struct stat st {
    }, src{};
    ASSERT_EQ(stat(db.secrets.c_str(), &src), 0);
    int t = 0;
    // The recorded sync time is the plain file's own mtime, which later checks compare against.
    ASSERT_EQ(QUORBDbConfSyncTimeGet(db.set[kSecret], &t), 0);
    EXPECT_EQ(t, static_cast<int>(src.st_mtime));
    // File modes are only checked under root, as in the record store tests.
    if (geteuid() == 0) {
        ASSERT_EQ(stat(db.path(kSecret).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(stat(db.path(kName).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    // No temporary files are left beside the set.
    for (const auto &e : std::filesystem::directory_iterator(db.dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(RecordCache, OutsideEditRebuildsWriteBackDoesNot)
{
    Db db;
    ASSERT_EQ(QUORBDbCacheOpen(&db.cache, db.set), 1);
    // A second handle on the live name file, kept to see whether a rebuild marks the file it
    // replaces.
    RecordStore *old = QUORBDbOpen(db.path(kName).c_str(), O_RDWR, 0, QUOR_BDB_MODE_PUBLIC);
    ASSERT_NE(old, nullptr);

    // A write-back by the database records the new times: no rebuild.
    db.dir.write("users", "alice:1026\nbob:1026\n");
    // The content is unchanged but the mtime moves. Recording the new times is what keeps the next
    // check from rebuilding.
    db.Touch(db.users, -50);
    ASSERT_EQ(QUORBDbCacheSyncTimeSet(&db.cache, db.set), 0);
    EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 0);
    EXPECT_EQ(db.builds, 1);

    // An outside edit (newer or older) does rebuild, and the replaced file is marked.
    db.dir.write("users", "carol:1030\n");
    // Minus 100 seconds differs from the recorded time, and that difference alone is enough for a
    // rebuild.
    db.Touch(db.users, -100);
    EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 1);
    EXPECT_EQ(db.builds, 2);
    EXPECT_EQ(Db::Records(db.set[kName]), (std::vector<std::string>{"carol=carol:1030"}));
    EXPECT_EQ(Db::Records(db.set[kId]), (std::vector<std::string>{"1030=carol"}));
    EXPECT_EQ(QUORBDbDeprecatedGet(old), 1);
    EXPECT_EQ(QUORBDbDeprecatedGet(db.set[kName]), 0);
    QUORBDbClose(old);
    // The rebuilt set recorded fresh times, so a second check finds nothing to do.
    EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 0);

    // A plain file that cannot be stat'ed fails the check.
    std::filesystem::remove(db.secrets);
    // The missing secrets file makes the check fail instead of rebuilding.
    EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NO_SUCH_DEVICE);
}

TEST(RecordCache, DamagedSetsAreRebuiltNotLockedOut)
{
    struct Case {
        const char *what;
        void (*damage)(Db &);
    } cases[] = {
        {"deprecated flag removed",
         [](Db &db) {
             ASSERT_EQ(QUORBDbDelete(db.set[kSecret], QUOR_BDB_KEY_DEPRECATED, QUOR_BDB_KEY_DEPRECATED_LEN), 0);
         }},
        {"sync time removed",
         [](Db &db) {
             ASSERT_EQ(QUORBDbDelete(db.set[kName], QUOR_BDB_KEY_SYNC_TIME, QUOR_BDB_KEY_SYNC_TIME_LEN), 0);
         }},
        {"store file removed", [](Db &db) { ASSERT_EQ(unlink(db.path(kId).c_str()), 0); }},
        {"store file cut short", [](Db &db) { ASSERT_EQ(truncate(db.path(kId).c_str(), 4096), 0); }},
    };
    for (const Case &c : cases) {
        Db db;
        ASSERT_EQ(QUORBDbCacheOpen(&db.cache, db.set), 1);
        c.damage(db);
        // Each kind of damage makes the check rebuild the set rather than fail.
        EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 1) << c.what;
        EXPECT_EQ(db.builds, 2) << c.what;
        EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 0) << c.what;
        EXPECT_EQ(Db::Records(db.set[kId]), (std::vector<std::string>{"1026=alice", "1026=bob"})) << c.what;
    }
}

TEST(RecordCache, PartialOrUnreadableSetIsBuiltWhole)
{
    struct Case {
        const char *what;
        void (*damage)(Db &);
    } cases[] = {
        {"one file missing", [](Db &db) { ASSERT_EQ(unlink(db.path(kSecret).c_str()), 0); }},
        {"one file truncated", [](Db &db) { ASSERT_EQ(truncate(db.path(kName).c_str(), 100), 0); }},
        {"one file replaced by text", [](Db &db) { db.dir.write(".db.test.id.0965", "garbage"); }},
    };
    for (const Case &c : cases) {
        Db db;
        ASSERT_EQ(QUORBDbCacheOpen(&db.cache, db.set), 1);
        QUORBDbCacheClose(&db.cache, db.set);
        c.damage(db);
        // Opening by prefix after damage to a single file rebuilds all three stores, so no store
        // keeps records from the earlier build.
        EXPECT_EQ(QUORBDbCacheOpenFile(&db.cache, db.prefix.c_str(), db.set), 1) << c.what;
        // The id store is built into an empty file: each record once.
        EXPECT_EQ(Db::Records(db.set[kId]), (std::vector<std::string>{"1026=alice", "1026=bob"})) << c.what;
        EXPECT_EQ(Db::Records(db.set[kSecret]), (std::vector<std::string>{"alice=alice:AAAA"})) << c.what;
        EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 0) << c.what;
    }
}

TEST(RecordCache, FailedBuildLeavesNothingAndKeepsTheLiveSet)
{
    Db db;
    db.failBuild = true;
    // A failed first build removes every file it began, leaving only users and secrets.
    EXPECT_EQ(QUORBDbCacheOpen(&db.cache, db.set), -1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(db.dir.path()), {}), 2); // the plain files
    db.failBuild = false;
    ASSERT_EQ(QUORBDbCacheOpen(&db.cache, db.set), 1);
    db.failBuild = true;
    db.Touch(db.users, 10);
    EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), -1);
    // The two plain files and the three live stores remain, with no temporaries from the failed
    // rebuild.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(db.dir.path()), {}), 5);
    EXPECT_EQ(QUORBDbDeprecatedGet(db.set[kName]), 0);
    EXPECT_EQ(Db::Records(db.set[kSecret]), (std::vector<std::string>{"alice=alice:AAAA"}));

    // A copy of the description without a build callback is refused up front as a bad parameter.
    QUORBDBCACHE bad = db.cache;
    bad.pfnBuild = nullptr;
    EXPECT_EQ(QUORBDbCacheOpen(&bad, db.set), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(RecordCache, ReaderInAnotherProcessLearnsOfTheRebuild)
{
    Db db;
    ASSERT_EQ(QUORBDbCacheOpen(&db.cache, db.set), 1);
    QUORBDbCacheClose(&db.cache, db.set);
    // Reset so that any build during the rest of the test must have happened in this process.
    db.builds = 0;
    // This process holds the set open and has read it (its pages are cached) while another
    // process rebuilds it; a second handle on the old file has read nothing yet.
    ASSERT_EQ(QUORBDbCacheOpen(&db.cache, db.set), 0);
    EXPECT_EQ(Db::Records(db.set[kName]).size(), 2u);
    RecordStore *unread = QUORBDbOpen(db.path(kName).c_str(), O_RDWR, 0, QUOR_BDB_MODE_PUBLIC);
    ASSERT_NE(unread, nullptr);
    db.dir.write("users", "dave:1040\n");
    db.Touch(db.users, 20);
    // The child runs its own rebuild on the same files. _exit keeps the child from running the Db
    // destructor and test teardown on state it shares with the parent.
    pid_t pid = fork();
    if (pid == 0) {
        RecordStore *mine[3] = {};
        int rc = QUORBDbCacheRebuild(&db.cache, mine);
        QUORBDbCacheClose(&db.cache, mine);
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The handle opened before the rebuild is marked deprecated by the other process's rebuild.
    EXPECT_EQ(QUORBDbDeprecatedGet(unread), 1);
    QUORBDbClose(unread);
    EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 1);
    EXPECT_EQ(db.builds, 0); // reopened on the other process's files, not built here
    EXPECT_EQ(Db::Records(db.set[kName]), (std::vector<std::string>{"dave=dave:1040"}));
    EXPECT_EQ(QUORBDbCacheCheckAndRebuild(&db.cache, db.set), 0);
}

} // namespace
