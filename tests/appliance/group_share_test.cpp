// Groups, shares and member lists on the unit's fixed paths, inside a private namespace: the
// written "/etc/group" against grpck and "/usr/quor/etc/smb.conf" against testparm, the
// normalisation of lists, the group and share rules, rename propagation from a user rename,
// faults and concurrency.
#include <quor/error.h>
#include <quor/group.h>
#include <quor/lock.h>
#include <quor/member.h>
#include <quor/share.h>
#include <quor/user.h>

#include "support/account_files.h"
#include "support/private_ns.h"
#include "support/run_program.h"
#include "internal/owned.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using quor::test::RunPrivate;

using quor::test::files::LineOf;
using quor::test::files::Read;
using quor::test::files::Write;

namespace {

// Passed to RunPrivate by every test below. The seeded account files, the share file and the group
// file all lie under these roots, and the store files named later lie under "/tmp".
const std::vector<std::string> kDirs = {"/etc", "/etc.defaults", "/var", "/usr/quor"};

// Splits text at each '\n'. A final newline adds no empty last entry: "a\n\nb\n" gives "a", "",
// "b", and an empty text gives an empty vector.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Runs a program by argument vector; its exit status and what it printed on both streams.
int Run(const std::vector<std::string> &argv, std::string *out)
{
    // A single pipe carries both of the child's streams, so its output and its errors arrive in
    // the order they were written. A failed pipe returns -1, the same value as a child that did
    // not exit normally.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // In the child, stdout and stderr both go to the pipe's write end.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        // The child closes its copy of the read end. Only the parent reads.
        close(fds[0]);
        // The pointers refer to the strings in argv. The child's copy of that memory stays valid
        // until execvp replaces the image, which makes the const_cast harmless.
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // execvp searches PATH for argv[0]. If it returns, the exec failed, and the child exits
        // with 127, the status shells use for a command they cannot run.
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must close its write end. Otherwise read below never sees end of file, because a
    // writer would still exist after the child exits.
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    // Reads until end of file or a read error, so the whole output is collected before the child
    // is reaped.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Reaping after the drain means a child that fills the pipe cannot block forever waiting for
    // the parent.
    waitpid(pid, &status, 0);
    if (out)
        *out = text;
    // A child killed by a signal reports -1, not a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The two reserved sections. The build test expects them at the very start of the written file,
// with their tab indents, " = " spacing and the "#" line kept. Share sections are instead written
// as "key=value".
const char *kGlobal = "[global]\n"
                      "\tworkgroup = QUORGROUP\n"
                      "\tsecurity = user\n"
                      "\t# kept as it is\n"
                      "\tserver string = \"Quor unit\"\n"
                      "[printers]\n"
                      "\tpath = /var/spool/samba\n"
                      "\tprintable = yes\n";

// A unit with users alice, bob (also spelt Bob nowhere), carol and dave, a system group, the
// "users" group, two local groups and a handful of shares.
void Seed(const std::string &extraShares = "")
{
    // Users with uids 1024 to 1029, all with primary gid 100, which is the "users" group seeded
    // below.
    Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"
                         "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
                         "alice:x:1026:100::/var/services/homes/alice:/bin/sh\n"
                         "bob:x:1027:100::/var/services/homes/bob:/bin/sh\n"
                         "carol:x:1028:100::/var/services/homes/carol:/bin/sh\n"
                         "dave:x:1029:100::/var/services/homes/dave:/bin/sh\n");
    Write("/etc/shadow",
          "root:*:19000:0:99999:7:::\nadmin:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\n"
          "bob:*:19000:0:99999:7:::\ncarol:*:19000:0:99999:7:::\ndave:*:19000:0:99999:7:::\n",
          0640);
    Write("/etc/gshadow", "");
    // The index line carries 1029, the highest uid in the passwd file above.
    Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1029$\nadmin:31:\n");
    Write(QUOR_SMBPASSWD_FILE, "", 0600);
    // runsamba="yes" matters for the domain-name test, which later rewrites this file with
    // runsamba="no" to make domain names drop out.
    Write("/etc.defaults/quorinfo.conf", "guestsupport=\"no\"\n");
    Write("/etc/quorinfo.conf", "userHomeEnable=\"no\"\nrunsamba=\"yes\"\n");
    // The index line carries 65537, the gid of staffers, the highest local gid. The staff list
    // mixes nobody, the unknown ghost, and alice in two spellings; the build test expects it to
    // read back as "alice,bob". wheel (gid 50) and users (gid 100) serve as the system-group
    // cases.
    Write("/etc/group", "#$_@GID__INDEX@_$65537$\n"
                        "root:x:0:\n"
                        "wheel:x:50:bob,alice\n"
                        "users:x:100:\n"
                        "staff:x:65536:nobody,ghost,Alice,alice,bob\n"
                        "staffers:x:65537:carol\n");
    // A description may itself contain a colon. The rename test expects "team:Staff: all of them",
    // so only the first colon separates name from text.
    Write("/etc/group_desc", "staff:Staff: all of them\nwheel:admins\n");
    // The docs lists carry the nobody framing, duplicates, an unknown user and the capitalised
    // "Bob" for the normaliser to clean. public names @users in its write list, and empty has no
    // lists at all. extraShares is appended, so a test's own sections come after these three.
    Write(QUOR_SHARE_CONF_FILE, std::string(kGlobal) +
                                    "[docs]\n"
                                    "\tcomment = \"Team files\"\n"
                                    "\tpath = /volume1/docs\n"
                                    "\t; a comment the share survives\n"
                                    "\tinvalid users = nobody,dave,nobody\n"
                                    "\tread list = nobody,carol,Bob,ghost,nobody\n"
                                    "\twrite list = nobody,@staff,@staffers,nobody\n"
                                    "\tguest ok = yes\n"
                                    "\twriteable = no\n"
                                    "\tftp disable modify = yes\n"
                                    "[public]\n"
                                    "\tpath = /volume1/public\n"
                                    "\twrite list = nobody,@users,nobody\n"
                                    "\tguest ok = no\n"
                                    "\twriteable = no\n"
                                    "\tbrowseable = no\n"
                                    "[empty]\n"
                                    "\tpath = /volume1/empty\n"
                                    "\tguest ok = no\n"
                                    "\twriteable = no\n" +
                                    extraShares);
}

// The share as the database holds it.
bool GetShare(const char *name, quor::HeapPtr<ShareRecord> &s)
{
    PShareDb db = QUORShareDBOpenLive();
    if (!db)
        return false;
    // The cursor must be put at the first record before the walk, or the walk would go on from
    // wherever the store's cursor was left.
    QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_FIRST);
    bool found = false;
    // Each cursor read reuses s through inout_ptr. The comparison is exact and case-sensitive, and
    // the loop stops at the first match, so s holds that record after the store is closed.
    while (!found && QUORShareDBCursorGet(db, quor::inout_ptr(s)) == 0)
        found = std::strcmp(s->szName, name) == 0;
    QUORShareDBClose(db);
    return found;
}

int WriteBack()
{
    // The tests rely on this open to build the store from the share file when the store is missing
    // or damaged (see the unlink and truncate cases). The dump then writes the share file back
    // from the store.
    PShareDb db = QUORShareDBOpenLive();
    // A failed open gives -1. Otherwise the dump's own result is returned, which is 0 on success.
    if (!db)
        return -1;
    int r = QUORShareDBDump(db);
    QUORShareDBClose(db);
    return r;
}

std::string Members(const char *group)
{
    PGroupRecord g = nullptr;
    // "<error>" can never equal a real member list, so a failed lookup fails the comparison
    // instead of passing as empty.
    if (QUORGroupGet(group, &g) < 0)
        return "<error>";
    std::string s;
    // Joins the members in stored order with commas. A group with no members gives "".
    for (char **m = g->ppMembers; *m; ++m)
        s += (s.empty() ? "" : ",") + std::string(*m);
    // One free releases the record together with its member array.
    std::free(g);
    return s;
}

std::string Norm(const char *list, bool withGroups = true)
{
    PUserDb users = QUORUserDBOpen();
    // Without the group database, a list holding any "@" name fails (see the NormalisationTable
    // test), while plain user names still pass.
    PGroupDb groups = withGroups ? QUORGroupDBOpen() : nullptr;
    char *buf = nullptr;
    int cb = 0;
    int r = QUORUserGetValidUserList2(list, &buf, &cb, groups, users);
    // buf is read only when the call returned 0. Any other result becomes "<fail>", a string no
    // normalised list can equal.
    std::string out = r == 0 ? buf : "<fail>";
    std::free(buf);
    QUORGroupDBClose(groups);
    QUORUserDBClose(users);
    return out;
}

// testparm's view of the shares: section -> key -> value, blanks read as commas.
std::map<std::string, std::map<std::string, std::string>> Testparm(int *status)
{
    std::string out;
    // The file server's own directories, which a fresh "/var" lacks.
    for (const char *dir : {"/var/lib/samba", "/var/cache/samba", "/var/run/samba", "/var/lock"})
        fs::create_directories(dir);
    *status = Run({"testparm", "-s", QUOR_SHARE_CONF_FILE}, &out);
    // A nonzero status records a failure with testparm's output, but whatever was printed is still
    // parsed.
    if (*status != 0)
        ADD_FAILURE() << out;
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string cur;
    for (auto line : Lines(out)) {
        // A section header is "[name]" with a name of at least one character.
        if (line.size() > 2 && line[0] == '[' && line.back() == ']') {
            cur = line.substr(1, line.size() - 2);
            // Touching the entry creates it, so a section with no parameters still counts in
            // ExpectConfMatchesDatabase.
            sections[cur];
            continue;
        }
        // testparm -s prints parameters as "key = value". Lines before the first section and lines
        // without that separator are skipped.
        std::size_t eq = line.find(" = ");
        if (cur.empty() || eq == std::string::npos)
            continue;
        // The value starts after the first " = ", so a value that itself contains " = " keeps it.
        std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        // Strips the indent testparm puts before each key.
        key.erase(0, key.find_first_not_of(" \t"));
        // Lists come back separated by blanks.
        std::replace(value.begin(), value.end(), ' ', ',');
        // For example, "\tread list = nobody carol bob nobody" becomes key "read list" with value
        // "nobody,carol,bob,nobody". A name containing a blank would be split by this, which is
        // why the "x y" test calls testparm directly. A repeated key keeps its last value.
        sections[cur][key] = value;
    }
    return sections;
}

// "nobody," list "," "nobody", as the written lists read back.
std::string Framed(const std::string &list)
{
    // Framed("carol,bob") gives "nobody,carol,bob,nobody", and Framed("") gives "nobody,nobody",
    // which is the form of the empty share's lists in the written file.
    return "nobody," + list + (list.empty() ? "" : ",") + "nobody";
}

// Every share in the database shows up in testparm with the same path and lists.
void ExpectConfMatchesDatabase()
{
    int status = -1;
    auto conf = Testparm(&status);
    EXPECT_EQ(status, 0) << Read(QUOR_SHARE_CONF_FILE);
    // The store is walked from its first record, in the same way as GetShare.
    PShareDb db = QUORShareDBOpenLive();
    ASSERT_NE(db, nullptr);
    QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_FIRST);
    // r is refilled by each cursor read and freed once after the loop.
    PShareRecord r = nullptr;
    int n = 0;
    while (QUORShareDBCursorGet(db, &r) == 0) {
        ++n;
        // A share missing from testparm's view ends this helper at once, since the lookups below
        // would otherwise create empty sections.
        ASSERT_TRUE(conf.count(r->szName)) << r->szName;
        auto &s = conf[r->szName];
        EXPECT_EQ(s["path"], r->szPath) << r->szName;
        // The store keeps bare lists, while the file frames each one with nobody, so every store
        // list is framed before comparing.
        EXPECT_EQ(s["read list"], Framed(r->szReadList)) << r->szName;
        EXPECT_EQ(s["write list"], Framed(r->szWriteList)) << r->szName;
        EXPECT_EQ(s["invalid users"], Framed(r->szInvalidUsers)) << r->szName;
    }
    std::free(r);
    QUORShareDBClose(db);
    int shares = 0;
    // Counts every section except the two reserved ones, adding the bool as 0 or 1. Equality with
    // n means the file holds no share the store lacks.
    for (auto &[name, keys] : conf)
        shares += name != "global" && name != "printers";
    EXPECT_EQ(shares, n);
}

// Fills the file system of dir up to `left` bytes.
void Fill(const std::string &dir, long left)
{
    struct statvfs st;
    ASSERT_EQ(statvfs(dir.c_str(), &st), 0);
    // Bytes free to unprivileged writers. For example, 14 free blocks of 4096 give 57344, and with
    // left at 8192 the filler is 49152 bytes.
    long avail = static_cast<long>(st.f_bavail * st.f_bsize);
    // The file system must already have more free space than left, or there is nothing to fill.
    ASSERT_GT(avail, left);
    // The temporary stream writes the whole filler and closes it within this statement. The name
    // "filler" cannot match the "smb.conf." check in the full-disk test.
    std::ofstream(dir + "/filler") << std::string(static_cast<std::size_t>(avail - left), 'x');
}

// grpck on the written group file. Lines starting with "#" (the gid index line of this
// system's format) are not group entries to grpck, and the shadow file it pairs with is made
// from the groups; groups named in skip (system groups that may keep a member the test renamed
// away) are left out.
void ExpectGroupFileValid(const std::set<std::string> &skip = {})
{
    std::string groups, gshadow;
    for (const auto &line : Lines(Read(QUOR_GROUP_FILE))) {
        // Skips blank lines, the index line and any group whose name (the text before the first
        // colon) is in skip.
        if (line.empty() || line[0] == '#' || skip.count(line.substr(0, line.find(':'))))
            continue;
        groups += line + "\n";
        std::size_t last = line.rfind(':');
        // Builds a matching gshadow entry from the name and the last field. For example,
        // "staff:x:65536:alice,bob" gives "staff:!::alice,bob".
        gshadow += line.substr(0, line.find(':')) + ":!::" + line.substr(last + 1) + "\n";
    }
    // Copies in "/tmp" are checked, so grpck sees exactly the filtered entries and pairs them with
    // the made-up shadow file.
    Write("/tmp/grpck.group", groups);
    Write("/tmp/grpck.gshadow", gshadow, 0600);
    std::string out;
    // With -r, grpck only reports problems and changes nothing. An exit status of 0 means it found
    // none, and on failure its output and the checked text are shown.
    EXPECT_EQ(Run({"grpck", "-r", "/tmp/grpck.group", "/tmp/grpck.gshadow"}, &out), 0) << out << groups;
}

} // namespace

TEST(GroupShare, BuildNormalisesAndWritesFilesTheCheckersAccept)
{
    RunPrivate(kDirs, [] {
        Seed();
        // Members: nobody, an unknown user and a second spelling of alice are dropped.
        EXPECT_EQ(Members("staff"), "alice,bob");
        // The lookup ignores case: "STAFFERS" finds staffers.
        EXPECT_EQ(Members("STAFFERS"), "carol");
        quor::HeapPtr<ShareRecord> docs;
        quor::HeapPtr<ShareRecord> pub;
        quor::HeapPtr<ShareRecord> empty;
        ASSERT_TRUE(GetShare("docs", docs));
        EXPECT_STREQ(docs->szComment, "Team files");
        // "nobody,carol,Bob,ghost,nobody" becomes "carol,bob": the framing and the unknown ghost
        // are dropped, and Bob is lowercased to the existing user.
        EXPECT_STREQ(docs->szReadList, "carol,bob");
        EXPECT_STREQ(docs->szWriteList, "@staff,@staffers");
        EXPECT_STREQ(docs->szInvalidUsers, "dave");
        // docs was seeded with guest ok = yes and writeable = no, and it comes back read-only.
        EXPECT_EQ(docs->fType, QUOR_SHARE_READ_ONLY);
        EXPECT_EQ(docs->ftpDisable, QUOR_SHARE_FTP_DISABLE_MODIFY);
        ASSERT_TRUE(GetShare("public", pub));
        EXPECT_EQ(pub->fType, QUOR_SHARE_READ_WRITE) << "@users in the write list wins over guest ok";
        EXPECT_EQ(pub->browseable, 0);
        ASSERT_TRUE(GetShare("empty", empty));
        // With no lists and guest ok = no, the share comes back with no access.
        EXPECT_EQ(empty->fType, QUOR_SHARE_NO_ACCESS);

        ASSERT_EQ(WriteBack(), 0);
        std::string conf = Read(QUOR_SHARE_CONF_FILE);
        // Fixes the written key order for a share. valid users is written as the read list
        // followed by the write list, each list is framed, and all three ftp flags are written
        // even though docs set only one.
        EXPECT_NE(conf.find("[docs]\n\tinvalid users=nobody,dave,nobody\n\tvalid users=nobody,carol,bob,@staff,"
                            "@staffers,nobody\n\tcomment=\"Team files\"\n\tpath=/volume1/docs\n\tguest ok=yes\n"
                            "\tbrowseable=yes\n\tftp disable list=no\n\tftp disable modify=yes\n"
                            "\tftp disable download=no\n\tread list=nobody,carol,bob,nobody\n"
                            "\twrite list=nobody,@staff,@staffers,nobody\n\twriteable=no\n"),
                  std::string::npos)
            << conf;
        EXPECT_NE(conf.find("[empty]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,nobody\n"),
                  std::string::npos);
        EXPECT_NE(conf.find("[public]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,@users,nobody\n"),
                  std::string::npos);
        // public was seeded with guest ok = no. Its read-write type makes it write guest ok=yes.
        EXPECT_NE(conf.find("\tguest ok=yes\n\tbrowseable=no\n"), std::string::npos) << "fType 2 reads back as yes";
        // Reserved sections come first, line for line (trimmed).
        EXPECT_EQ(conf.rfind("[global]\n\tworkgroup = QUORGROUP\n\tsecurity = user\n\t# kept as it is\n"
                             "\tserver string = \"Quor unit\"\n[printers]\n\tpath = /var/spool/samba\n"
                             "\tprintable = yes\n[",
                             0),
                  0u)
            << conf;
        ExpectConfMatchesDatabase();

        // A second build from the written file gives the same file again.
        unlink(QUOR_SHARE_DB_PATH);
        // With the store removed, this write-back rebuilds the store from the file just written.
        // An identical result shows the written form reads back to itself.
        ASSERT_EQ(WriteBack(), 0);
        EXPECT_EQ(Read(QUOR_SHARE_CONF_FILE), conf);

        // A group change writes "/etc/group" back whole.
        PGroupRecord g = nullptr;
        // "Carol" repeats carol in another case and is expected to drop out.
        const char *members[] = {"carol", "dave", "Carol", nullptr};
        // A gid of -1 asks for an automatic one. The result is 65538, one past the index's 65537.
        ASSERT_EQ(QUORGroupAlloc2(&g, "team", -1, members), 0);
        // A null old name creates the group. The GroupRules test shows that an old name updates or
        // renames that group instead.
        ASSERT_EQ(QUORGroupSet(nullptr, g), 0);
        std::free(g);
        EXPECT_EQ(LineOf("/etc/group", "team"), "team:x:65538:carol,dave");
        // The whole file is rewritten, so staff's seeded list appears here in normalised form as
        // well.
        EXPECT_EQ(LineOf("/etc/group", "staff"), "staff:x:65536:alice,bob");
        // wheel keeps its members in their seeded order.
        EXPECT_EQ(LineOf("/etc/group", "wheel"), "wheel:x:50:bob,alice");
        EXPECT_EQ(Lines(Read("/etc/group")).front(), "#$_@GID__INDEX@_$65538$");
        // The description file is rewritten too, with its two entries in the opposite order from
        // the seeded file.
        EXPECT_EQ(Read("/etc/group_desc"), "wheel:admins\nstaff:Staff: all of them\n");
        ExpectGroupFileValid();
    });
}

TEST(GroupShare, NormalisationTable)
{
    RunPrivate(kDirs, [] {
        Seed();
        // Rows in order: one alice kept of two spellings, framing only, framing with empty
        // entries, empty input, group names in any case with the unknown @ghosts dropped and
        // "staff" without "@" dropped because no such user exists, blanks around names trimmed,
        // and domain-style user and group names dropped under the seeded security = user.
        const struct {
            const char *in, *out;
        } cases[] = {
            {"nobody,Alice,alice,@staff,ghost", "alice,@staff"},
            {"nobody", ""},
            {"NOBODY,,", ""},
            {"", ""},
            {"@STAFF,@Staff,@ghosts,staff", "@staff"},
            {" bob , carol", "bob,carol"},
            {"QUORGROUP\\eve,bob", "bob"},
            {"@QUORGROUP\\Domain Users", ""},
        };
        for (const auto &c : cases)
            EXPECT_EQ(Norm(c.in), c.out) << c.in;
        EXPECT_EQ(Norm("bob,@staff", false), "<fail>") << "groups need the group database";
        // Plain user names need only the user database.
        EXPECT_EQ(Norm("bob,carol", false), "bob,carol");
    });
}

TEST(GroupShare, NormalisationOfDomainNamesFreshAndStale)
{
    RunPrivate(kDirs, [] {
        Seed();
        std::string conf = Read(QUOR_SHARE_CONF_FILE);
        // 15 is the length of "security = user", which is replaced as a whole.
        conf.replace(conf.find("security = user"), 15, "security = domain");
        Write(QUOR_SHARE_CONF_FILE, conf);
        // The domain files list one user, eve, and one group, sales.
        Write(QUOR_DOMAIN_USER_FILE, "QUORGROUP\\eve:1\n");
        Write(QUOR_DOMAIN_GROUP_FILE, "QUORGROUP\\sales:1\n");
        // Fresh domain data: the names must exist.
        EXPECT_EQ(Norm("quorgroup\\EVE,QUORGROUP\\ghost,@quorgroup\\sales,@QUORGROUP\\nope,bob"),
                  "QUORGROUP\\eve,@QUORGROUP\\sales,bob");
        // Stale domain data: domain names pass as given.
        {
            PUserDb users = QUORUserDBOpen();
            PGroupDb groups = QUORGroupDBOpen();
            ASSERT_TRUE(users && groups);
            // An expire time of 1000, as the name old suggests, is written into both name
            // databases. The result below shows the lists then treated as stale.
            int old = 1000;
            ASSERT_EQ(
                QUORBDbSet(users->pPWDName, QUOR_BDB_KEY_EXPIRE_TIME, QUOR_BDB_KEY_EXPIRE_TIME_LEN, &old, sizeof old),
                0);
            ASSERT_EQ(
                QUORBDbSet(groups->pGRPName, QUOR_BDB_KEY_EXPIRE_TIME, QUOR_BDB_KEY_EXPIRE_TIME_LEN, &old, sizeof old),
                0);
            char *buf = nullptr;
            int cb = 0;
            ASSERT_EQ(QUORUserGetValidUserList2("QUORGROUP\\ghost,@QUORGROUP\\nope,ghost", &buf, &cb, groups, users),
                      0);
            // Unknown domain names pass as given, but the unknown local name ghost is still
            // dropped.
            EXPECT_STREQ(buf, "QUORGROUP\\ghost,@QUORGROUP\\nope");
            std::free(buf);
            QUORGroupDBClose(groups);
            QUORUserDBClose(users);
        }
        // Samba off: domain names are dropped whatever the data says.
        Write("/etc/quorinfo.conf", "runsamba=\"no\"\n");
        EXPECT_EQ(Norm("QUORGROUP\\eve,bob"), "bob");
    });
}

TEST(GroupShare, GroupRules)
{
    RunPrivate(kDirs, [] {
        Seed();
        PGroupRecord g = nullptr;
        // An empty member list is just the terminating null.
        const char *none[] = {nullptr};
        // System group: no rename, update in place; "users" never rewritten.
        ASSERT_EQ(QUORGroupAlloc2(&g, "admins", 50, none), 0);
        // Renaming the system group wheel (gid 50) is refused.
        EXPECT_EQ(QUORGroupSet("wheel", g), -1);
        ASSERT_EQ(QUORGroupAlloc2(&g, "wheel", 50, none), 0);
        // Keeping the name is accepted as an update in place. The members are replaced, here by
        // none, and the description is left alone.
        EXPECT_EQ(QUORGroupSet("wheel", g), 0);
        EXPECT_EQ(LineOf("/etc/group", "wheel"), "wheel:x:50:");
        EXPECT_EQ(LineOf("/etc/group_desc", "wheel"), "wheel:admins");
        ASSERT_EQ(QUORGroupAlloc2(&g, "users", 100, none), 0);
        // "users" is refused even with its own name and gid.
        EXPECT_EQ(QUORGroupSet("users", g), -1);
        // Names, existence.
        ASSERT_EQ(QUORGroupAlloc2(&g, "STAFF", -1, none), 0);
        // "STAFF" clashes with staff regardless of case.
        EXPECT_EQ(QUORGroupSet(nullptr, g), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_GROUP_EXISTS);
        // A colon is the group file's field separator, so the name is rejected as a bad record.
        ASSERT_EQ(QUORGroupAlloc2(&g, "a:b", -1, none), 0);
        EXPECT_EQ(QUORGroupSet(nullptr, g), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_GROUP_RECORD);
        // A 16-character name is refused. Only the -1 result is checked, not the error code.
        ASSERT_EQ(QUORGroupAlloc2(&g, "sixteen-chars-xx", -1, none), 0);
        EXPECT_EQ(QUORGroupSet(nullptr, g), -1);
        ASSERT_EQ(QUORGroupAlloc2(&g, "ghosts", -1, none), 0);
        EXPECT_EQ(QUORGroupSet("nosuch", g), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_GROUP_NOT_FOUND);
        // g->szName lies inside g's own block. The existing message states the rule this checks.
        EXPECT_EQ(QUORGroupAlloc2(&g, g->szName, 1, none), -1) << "no argument may point into the block";
        std::free(g);

        // The walk without system groups keeps "users" only.
        PGroupDb db = QUORGroupDBOpen();
        ASSERT_NE(db, nullptr);
        std::set<std::string> seen;
        PGroupRecord r = nullptr;
        QUORBDbCursorSetType(db->pGRPName, QUOR_BDB_CURSOR_FIRST);
        // The walk for local groups, with 0 as the last argument, leaves out root and wheel but
        // still yields users.
        while (QUORGroupDBGetByCursor(db, &r, QUOR_GROUP_TYPE_LOCAL, 0) == 0)
            seen.insert(r->szName);
        // The walk must end by running out of records, not by another error.
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_END_OF_RECORDS);
        EXPECT_EQ(seen, (std::set<std::string>{"staff", "staffers", "users"}));
        std::free(r);
        QUORGroupDBClose(db);
        ExpectGroupFileValid();
    });
}

TEST(GroupShare, AutomaticGidWrapsToTheStartOfTheRange)
{
    RunPrivate(kDirs, [] {
        Seed();
        std::string text = Read("/etc/group");
        // The index is set to 95536, and staff moves from 65536 to 70000. The lengths 6 and 13 are
        // those of "65537$" and "staff:x:65536".
        text.replace(text.find("65537$"), 6, "95536$");
        text.replace(text.find("staff:x:65536"), 13, "staff:x:70000");
        Write("/etc/group", text);
        PGroupRecord g = nullptr;
        const char *none[] = {nullptr};
        ASSERT_EQ(QUORGroupAlloc2(&g, "late", -1, none), 0);
        ASSERT_EQ(QUORGroupSet(nullptr, g), 0);
        // The automatic gid wraps to 65536, which is free now that staff has moved.
        EXPECT_EQ(g->gid, 65536);
        std::free(g);
        // The index line records the gid just given.
        EXPECT_EQ(Lines(Read("/etc/group")).front(), "#$_@GID__INDEX@_$65536$");
    });
}

TEST(GroupShare, GroupRenameFollowsIntoShareLists)
{
    RunPrivate(kDirs, [] {
        // The extra share names @staff in its read list and its invalid users, so the rename must
        // reach both.
        Seed("[more]\n\tpath = /volume1/more\n\tread list = @staff\n\tinvalid users = @staff,carol\n"
             "\tguest ok = no\n\twriteable = no\n");
        std::string descBefore = Read("/etc/group_desc");
        PGroupRecord g = nullptr;
        const char *members[] = {"alice", nullptr};
        // The record keeps staff's gid 65536. The old name is given as "Staff", so the match
        // ignores case, and the members become alice only.
        ASSERT_EQ(QUORGroupAlloc2(&g, "team", 65536, members), 0);
        ASSERT_EQ(QUORGroupSet("Staff", g), 0);
        std::free(g);
        quor::HeapPtr<ShareRecord> docs;
        quor::HeapPtr<ShareRecord> more;
        ASSERT_TRUE(GetShare("docs", docs));
        // "@staffers" stays as it was, although it starts with the old name.
        EXPECT_STREQ(docs->szWriteList, "@team,@staffers");
        ASSERT_TRUE(GetShare("more", more));
        EXPECT_STREQ(more->szReadList, "@team");
        EXPECT_STREQ(more->szInvalidUsers, "@team,carol");
        // The description moves to the new name, and the old entry is gone.
        EXPECT_EQ(LineOf("/etc/group_desc", "team"), "team:Staff: all of them");
        EXPECT_EQ(LineOf("/etc/group_desc", "staff"), "");
        EXPECT_EQ(LineOf("/etc/group", "team"), "team:x:65536:alice");
        EXPECT_EQ(LineOf("/etc/group", "staff"), "");
        ExpectConfMatchesDatabase();
        ExpectGroupFileValid();
    });
}

TEST(GroupShare, ShareEnumAndSmmsp)
{
    RunPrivate(kDirs, [] {
        // Selection goes by path: usbsharex lives on /volume1 and is not a USB share, while
        // usbshare1 and satashare are on the USB and SATA paths.
        Seed("[usbshare1]\n\tpath = /volumeUSB1/usbshare\n\tguest ok = yes\n\twriteable = yes\n"
             "[usbsharex]\n\tpath = /volume1/x\n\tguest ok = yes\n\twriteable = yes\n"
             "[satashare]\n\tpath = /volumeSATA/satashare\n\tguest ok = yes\n\twriteable = yes\n");
        // A string list with an initial size of 512. Each enumeration appends to it and returns
        // the count.
        PSLIBSZLIST list = PslSLIBSzListAlloc(512);
        EXPECT_EQ(QUORShareEnum(&list, QUOR_SHARE_ENUM_USB), 1);
        EXPECT_STREQ(SzSLIBSzListGet(list, 0), "usbshare1");
        SLIBSzListRemoveAll(list);
        // docs, public, empty and usbsharex make 4 normal shares.
        EXPECT_EQ(QUORShareEnum(&list, QUOR_SHARE_ENUM_NORMAL), 4);
        SLIBSzListRemoveAll(list);
        // The mask combines both kinds: satashare and usbshare1.
        EXPECT_EQ(QUORShareEnum(&list, QUOR_SHARE_ENUM_SATA | QUOR_SHARE_ENUM_USB), 2);
        // A type value outside the ones above is refused with -1.
        EXPECT_EQ(QUORShareEnum(&list, 8), -1);
        SLIBSzListFree(list);

        // The smmsp group is made when missing and follows renames and removals.
        ASSERT_EQ(QUORSmmspGroupSet(nullptr, "bob", QUOR_SMMSP_ADD), 0);
        EXPECT_EQ(LineOf("/etc/group", "smmsp"), "smmsp:x:25:bob");
        ASSERT_EQ(QUORSmmspGroupSet(nullptr, "carol", QUOR_SMMSP_ADD), 0);
        // "BOB" finds bob regardless of case, and alice takes bob's place ahead of carol.
        ASSERT_EQ(QUORSmmspGroupSet("BOB", "alice", QUOR_SMMSP_RENAME), 0);
        EXPECT_EQ(LineOf("/etc/group", "smmsp"), "smmsp:x:25:alice,carol");
        ASSERT_EQ(QUORSmmspGroupSet("carol", nullptr, QUOR_SMMSP_REMOVE), 0);
        EXPECT_EQ(LineOf("/etc/group", "smmsp"), "smmsp:x:25:alice");
        // An add with no name is refused.
        EXPECT_EQ(QUORSmmspGroupSet(nullptr, nullptr, QUOR_SMMSP_ADD), -1);
        ExpectGroupFileValid();
    });
}

TEST(GroupShare, ModifyListConfigTable)
{
    // This test needs no seeded unit. It maps names through a hash whose keys are given in upper
    // case.
    PSLIBSZHASH map = PshSLIBSzHashAlloc(256);
    ASSERT_GE(SLIBSzHashSetValue(&map, "BOB", "robert"), 0);
    ASSERT_GE(SLIBSzHashSetValue(&map, "EVE", "Eve2"), 0);
    // Expected results: every spelling of bob is replaced (so lookup ignores case) and the call
    // returns 1. Empty input returns 0. "@bob" and "bobby" stay, since only whole user names are
    // mapped, and the call returns 0. The empty entry in "eve,,carol" is dropped.
    const struct {
        const char *in, *out;
        int r;
    } cases[] = {
        {"Bob,carol,bob", "robert,carol,robert", 1},
        {"", "", 0},
        {"carol,@bob,bobby", "carol,@bob,bobby", 0},
        {"eve,,carol", "Eve2,carol", 1},
    };
    for (const auto &c : cases) {
        char *out = nullptr;
        int cb = 0;
        EXPECT_EQ(QUORUserModifyListConfig(c.in, &out, &cb, map), c.r) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
        std::free(out);
    }
    SLIBSzHashFree(map);
}

// The whole path from a user rename: every group and share list that names the user follows,
// and no other line of the two files changes.
TEST(GroupShare, UserRenameReachesEveryGroupAndShareAndNothingElse)
{
    RunPrivate(kDirs, [] {
        std::string shares;
        // 30 shares s0 to s29 name bob in every read list. Odd i gives a write list of "BOB" (15
        // shares), and i divisible by 3 gives "bob,dave" in invalid users (10 shares).
        for (int i = 0; i < 30; ++i) {
            std::string n = std::to_string(i);
            shares += "[s" + n + "]\n\tpath = /volume1/s" + n +
                      "\n\tread list = carol,bob\n\twrite list = " + (i % 2 ? "BOB" : "@staff") +
                      "\n\tinvalid users = " + (i % 3 ? "dave" : "bob,dave") + "\n\tguest ok = no\n\twriteable = no\n";
        }
        Seed(shares);
        std::string groups = Read("/etc/group");
        // 30 groups g0 to g29 with gids 66000 plus i. Odd i has "alice,bob", and even i has "Bob".
        for (int i = 0; i < 30; ++i)
            groups += "g" + std::to_string(i) + ":x:" + std::to_string(66000 + i) + ":" +
                      (i % 2 ? "alice,bob" : "Bob") + "\n";
        Write("/etc/group", groups);
        // After this the share file is in written form, so the comparison below sees only the
        // rename's changes.
        ASSERT_EQ(WriteBack(), 0);
        PGroupRecord touch = nullptr;
        const char *one[] = {"carol", nullptr};
        ASSERT_EQ(QUORGroupAlloc2(&touch, "touch", -1, one), 0);
        ASSERT_EQ(QUORGroupSet(nullptr, touch), 0); // both files now in written form
        std::free(touch);
        std::vector<std::string> confBefore = Lines(Read(QUOR_SHARE_CONF_FILE));
        std::vector<std::string> groupBefore = Lines(Read("/etc/group"));

        PUserRecord u = nullptr;
        ASSERT_EQ(QUORUserGet("bob", &u), 0);
        // The hash, uid and gid are kept, so the new record differs from bob only in name and
        // home.
        std::string hash = u->szPasswd;
        int uid = u->uid, gid = u->gid;
        std::free(u);
        u = nullptr;
        ASSERT_EQ(QUORUserAlloc(&u, "robert", hash.c_str(), uid, gid, "", "/var/services/homes/robert", "/bin/sh", -1,
                                0, "", 0),
                  0);
        const char *old[] = {"bob"};
        // Renames by old name: entry 0 of old is replaced by the one record in u.
        ASSERT_EQ(QUORUserSetList(old, &u, 1), 0);
        std::free(u);

        // Line by line: only "bob" became "robert", only in lists; the system group keeps bob.
        auto expectOnlyRename = [](const std::vector<std::string> &before, const std::vector<std::string> &after,
                                   int &changed) {
            // The rename must add or remove no line.
            ASSERT_EQ(before.size(), after.size());
            for (std::size_t i = 0; i < before.size(); ++i) {
                if (before[i] == after[i])
                    continue;
                ++changed;
                std::string expect = before[i];
                // Each "bob" is replaced. "robert" contains no "bob", so searching again from the
                // start ends. For example, "g0:x:66000:bob" is expected as "g0:x:66000:robert".
                for (std::size_t at; (at = expect.find("bob")) != std::string::npos;)
                    expect.replace(at, 3, "robert");
                EXPECT_EQ(after[i], expect) << "line " << i;
            }
        };
        int confChanged = 0, groupChanged = 0;
        std::vector<std::string> confAfter = Lines(Read(QUOR_SHARE_CONF_FILE));
        std::vector<std::string> groupAfter = Lines(Read("/etc/group"));
        expectOnlyRename(confBefore, confAfter, confChanged);
        expectOnlyRename(groupBefore, groupAfter, groupChanged);
        // 30 shares: read list and valid users, the write list in 15 and invalid users in 10;
        // the docs share's read list and valid users.
        EXPECT_EQ(confChanged, 30 * 2 + 15 + 10 + 2);
        // 30 groups and staff; wheel (a system group) keeps its member.
        EXPECT_EQ(groupChanged, 31);
        // The system group still names bob after the rename.
        EXPECT_EQ(LineOf("/etc/group", "wheel"), "wheel:x:50:bob,alice");
        EXPECT_EQ(LineOf("/etc/group", "g1"), "g1:x:66001:alice,robert");
        // g0 was seeded with "Bob", which reads back as robert.
        EXPECT_EQ(LineOf("/etc/group", "g0"), "g0:x:66000:robert");
        ExpectConfMatchesDatabase();
        ExpectGroupFileValid({"wheel"});
    });
}

TEST(GroupShare, FullDiskLeavesBothFilesWhole)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(WriteBack(), 0);
        std::string conf = Read(QUOR_SHARE_CONF_FILE);
        std::string group = Read("/etc/group");
        // A small file system under both files, filled up.
        std::string confText = conf;
        // The 64k tmpfs hides the directory's existing files, so the share file and smbpasswd are
        // written again on it.
        ASSERT_EQ(mount("tmpfs", "/usr/quor/etc", "tmpfs", 0, "size=64k"), 0);
        Write(QUOR_SHARE_CONF_FILE, confText);
        Write(QUOR_SMBPASSWD_FILE, "", 0600);
        // Leaves 8192 bytes free.
        Fill("/usr/quor/etc", 8192);
        PShareDb db = QUORShareDBOpenLive();
        ASSERT_NE(db, nullptr) << std::hex << SLIBErrorGet();
        // 40 shares with 49-character paths make the dump larger than the space left, so the dump
        // must fail.
        for (int i = 0; i < 40; ++i) {
            ShareRecord r{};
            std::string name = "fill" + std::to_string(i), path = "/volume1/" + std::string(40, 'p');
            // name and path point into locals that live through the set call.
            r.szName = name.data();
            r.szPath = path.data();
            r.fType = 1;
            ASSERT_EQ(QUORShareDBSet(db, nullptr, &r), 0);
        }
        EXPECT_EQ(QUORShareDBDump(db), -1);
        EXPECT_TRUE(SLIBErrorGet() == QUOR_ERR_DISK_FULL || SLIBErrorGet() == QUOR_ERR_FILE_WRITE_FAILED)
            << std::hex << SLIBErrorGet();
        QUORShareDBClose(db);
        // A failed dump leaves the file byte for byte as it was.
        EXPECT_EQ(Read(QUOR_SHARE_CONF_FILE), confText);
        // No file whose name contains "smb.conf." remains next to it.
        for (const auto &e : fs::directory_iterator("/usr/quor/etc"))
            EXPECT_EQ(e.path().filename().string().find("smb.conf."), std::string::npos) << e.path();
        // The store was built again from the file: the failed shares are gone, the rest reads.
        quor::HeapPtr<ShareRecord> docs;
        quor::HeapPtr<ShareRecord> fill;
        EXPECT_TRUE(GetShare("docs", docs));
        EXPECT_FALSE(GetShare("fill0", fill));

        ASSERT_EQ(umount("/usr/quor/etc"), 0);
        // A 64k tmpfs over "/etc" hides every seeded file there, so the unit is seeded again.
        ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=64k"), 0);
        Seed();
        Fill("/etc", 8192);
        PGroupRecord g = nullptr;
        int failed = 0;
        // Adds groups with four members each until one set fails, at most 200 times. If none
        // fails, failed stays 0 and the check below fails.
        for (int i = 0; i < 200 && !failed; ++i) {
            std::string name = "grp" + std::to_string(i) + std::string(8, 'x');
            const char *m[] = {"alice", "bob", "carol", "dave", nullptr};
            ASSERT_EQ(QUORGroupAlloc2(&g, name.c_str(), -1, m), 0);
            if (QUORGroupSet(nullptr, g) < 0)
                failed = SLIBErrorGet();
        }
        std::free(g);
        EXPECT_TRUE(failed == QUOR_ERR_DISK_FULL || failed == QUOR_ERR_FILE_WRITE_FAILED) << std::hex << failed;
        std::string after = Read("/etc/group");
        // The file must still end in a newline and start with the index line. The 16 compared
        // characters are "#$_@GID__INDEX@_".
        EXPECT_EQ(after.back(), '\n');
        EXPECT_EQ(Lines(after).front().compare(0, 16, "#$_@GID__INDEX@_"), 0);
        ExpectGroupFileValid();
    });
}

TEST(GroupShare, DamagedStoresAreBuiltAgain)
{
    RunPrivate(kDirs, [] {
        Seed();
        quor::HeapPtr<ShareRecord> docs;
        // These two lookups build the share store and the group stores before they are damaged.
        ASSERT_TRUE(GetShare("docs", docs));
        ASSERT_EQ(Members("staff"), "alice,bob");
        for (const char *path : {QUOR_SHARE_DB_PATH, "/tmp/.db.group.name.0965", "/tmp/.db.group.id.0965"}) {
            // Each store file is truncated to 100 bytes.
            ASSERT_EQ(truncate(path, 100), 0) << path;
        }
        quor::HeapPtr<ShareRecord> again;
        // The read is expected to rebuild the store from the share file, with its normalised
        // lists.
        EXPECT_TRUE(GetShare("docs", again));
        EXPECT_STREQ(again->szWriteList, "@staff,@staffers");
        EXPECT_EQ(Members("staff"), "alice,bob");
        // An empty store must be rebuilt too, and the write-back and the match against the file
        // still succeed.
        ASSERT_EQ(truncate(QUOR_SHARE_DB_PATH, 0), 0);
        EXPECT_EQ(WriteBack(), 0);
        ExpectConfMatchesDatabase();
    });
}

// Two processes change groups and shares at once; every change reaches the files.
TEST(GroupShare, ConcurrentGroupAndShareChangesAreAllKept)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(WriteBack(), 0);
        const int kEach = 12;
        pid_t kids[2];
        // Child 0 adds groups grp0 to grp11, and child 1 adds shares share0 to share11.
        for (int k = 0; k < 2; ++k) {
            kids[k] = fork();
            if (kids[k] == 0) {
                int bad = 0;
                for (int i = 0; i < kEach; ++i) {
                    std::string name = (k ? "share" : "grp") + std::to_string(i);
                    if (k == 0) {
                        PGroupRecord g = nullptr;
                        const char *m[] = {"alice", nullptr};
                        bad += QUORGroupAlloc2(&g, name.c_str(), -1, m) < 0;
                        int tries = 0, r;
                        // A set that fails only on the lock is retried, at most 19 more times. Any
                        // other failure counts at once.
                        while ((r = QUORGroupSet(nullptr, g)) < 0 && SLIBErrorGet() == QUOR_ERR_LOCK_FAILED &&
                               ++tries < 20) {
                        }
                        bad += r < 0;
                        std::free(g);
                    } else {
                        int tries = 0;
                        // The share child holds the group and share locks itself across open, set
                        // and dump.
                        while (ErrSLIBFileLock(QUOR_LOCK_GR | QUOR_LOCK_SMB | QUOR_LOCK_EX, 5) < 0 && ++tries < 20) {
                        }
                        PShareDb db = QUORShareDBOpenLive();
                        ShareRecord r{};
                        std::string path = "/volume1/" + name, w = "@staff,bob";
                        r.szName = name.data();
                        r.szPath = path.data();
                        r.szWriteList = w.data();
                        r.fType = 1;
                        // Short-circuit evaluation skips the later steps once one fails, so each
                        // iteration counts at most one failure.
                        bad += !db || QUORShareDBSet(db, nullptr, &r) < 0 || QUORShareDBDump(db) < 0;
                        QUORShareDBClose(db);
                        ErrSLIBFileUnlock(QUOR_LOCK_GR | QUOR_LOCK_SMB);
                    }
                }
                // The exit status is the failure count. _exit skips the exit handlers and the test
                // framework state copied from the parent.
                _exit(bad);
            }
        }
        for (pid_t kid : kids) {
            int status = 0;
            waitpid(kid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (int i = 0; i < kEach; ++i) {
            EXPECT_NE(LineOf("/etc/group", "grp" + std::to_string(i)), "") << i;
            quor::HeapPtr<ShareRecord> s;
            EXPECT_TRUE(GetShare(("share" + std::to_string(i)).c_str(), s)) << i;
        }
        ExpectConfMatchesDatabase();
        ExpectGroupFileValid();
    });
}

namespace {

// Renames a user through QUORUserSetList, keeping its password hash.
int RenameUser(const char *from, const char *to)
{
    PUserRecord u = nullptr;
    // -2 marks a failure before the rename itself, apart from QUORUserSetList's own results.
    if (QUORUserGet(from, &u) != 0)
        return -2;
    std::string hash = u->szPasswd;
    int uid = u->uid, gid = u->gid;
    std::free(u);
    u = nullptr;
    std::string home = std::string("/var/services/homes/") + to;
    if (QUORUserAlloc(&u, to, hash.c_str(), uid, gid, "", home.c_str(), "/bin/sh", -1, 0, "", 0) != 0)
        return -2;
    const char *old[] = {from};
    int r = QUORUserSetList(old, &u, 1);
    std::free(u);
    return r;
}

} // namespace

// A rename keeps every membership whatever state the group and share caches are in: warm,
// gone (as after every reboot), or older than a file someone else wrote.
TEST(GroupShare, UserRenameKeepsMembershipsWithColdOrStaleCaches)
{
    struct Case {
        const char *what;
        std::function<void()> prepare;
    };
    // Removes every entry in "/tmp" whose name starts with ".db.". rfind from 0 matches only at
    // the start.
    auto removeCaches = [] {
        for (auto &e : fs::directory_iterator("/tmp"))
            if (e.path().filename().string().rfind(".db.", 0) == 0)
                fs::remove(e.path());
    };
    const Case cases[] = {
        {"warm", [] {}},
        {"missing", removeCaches},
        {"group file edited", [] { Write("/etc/group", Read("/etc/group") + "outside:x:67000:\n"); }},
        {"smb.conf edited", [] { Write(QUOR_SHARE_CONF_FILE, Read(QUOR_SHARE_CONF_FILE) + "\n"); }},
        {"passwd edited", [] {
             Write("/etc/passwd", Read("/etc/passwd") + "outside:x:2500:100::/tmp:/bin/sh\n");
             Write("/etc/shadow", Read("/etc/shadow") + "outside:*:1:0:99999:7:::\n", 0640);
         }},
        {"all missing and edited", [removeCaches] {
             removeCaches();
             Write("/etc/group", Read("/etc/group") + "outside:x:67000:\n");
         }},
    };
    for (const Case &c : cases) {
        // Each case runs in a fresh private unit. c is captured by reference, which is safe
        // because RunPrivate is called while c is alive.
        RunPrivate(kDirs, [&c] {
            std::string shares, groups;
            for (int i = 0; i < 12; ++i) {
                std::string n = std::to_string(i);
                // The key cycles by i modulo 3: invalid users for m0, m3, m6 and m9, write list
                // for 1, and read list for 2.
                const char *key = i % 3 == 0 ? "invalid users" : i % 3 == 1 ? "write list" : "read list";
                shares += "[m" + n + "]\n\tpath = /volume1/m" + n + "\n\t" + key +
                          " = carol,alice\n\tguest ok = no\n\twriteable = no\n";
                groups += "h" + n + ":x:" + std::to_string(66100 + i) + ":alice,carol\n";
            }
            Seed(shares);
            Write("/etc/group", Read("/etc/group") + groups);
            // Every cache built and both files once written back, then the case's state.
            ASSERT_EQ(WriteBack(), 0);
            ASSERT_EQ(Members("h0"), "alice,carol");
            c.prepare();
            // The 0 here is QUORUserSetList's result. RenameUser's own setup failures would give
            // -2.
            ASSERT_EQ(RenameUser("alice", "alicia"), 0) << c.what;
            for (int i = 0; i < 12; ++i) {
                std::string g = "h" + std::to_string(i);
                // alicia takes alice's place, ahead of carol.
                EXPECT_EQ(LineOf("/etc/group", g), g + ":x:" + std::to_string(66100 + i) + ":alicia,carol") << c.what;
            }
            int status = -1;
            auto conf = Testparm(&status);
            for (int i = 0; i < 12; ++i) {
                const char *key = i % 3 == 0 ? "invalid users" : i % 3 == 1 ? "write list" : "read list";
                // The seeded "carol,alice" keeps its order, with the name replaced in place.
                EXPECT_EQ(conf["m" + std::to_string(i)][key], "nobody,carol,alicia,nobody") << c.what << " m" << i;
            }
            ExpectGroupFileValid({"wheel"});
        });
    }
}

// Names with a blank reach the file server as one name, a value that would swallow the next
// line is refused, and the file server's "[homes]" section is kept.
TEST(GroupShare, ListsAndSectionsReadBackAsMeant)
{
    RunPrivate(kDirs, [] {
        // homes is seeded in " = " form, and spaced names the quoted "x y" in two lists.
        Seed("[homes]\n"
             "\tcomment = Home Directories\n"
             "\tbrowseable = no\n"
             "\tread only = no\n"
             "[spaced]\n"
             "\tpath = /volume1/spaced\n"
             "\tinvalid users = \"x y\"\n"
             "\tread list = \"x y\",carol\n"
             "\tguest ok = no\n"
             "\twriteable = no\n");
        // The user "x y" exists, so the normaliser keeps the name.
        Write("/etc/passwd", Read("/etc/passwd") + "x y:x:1030:100::/var/services/homes/x y:/bin/sh\n");
        Write("/etc/shadow", Read("/etc/shadow") + "x y:*:19000:0:99999:7:::\n", 0640);
        ASSERT_EQ(WriteBack(), 0);
        ASSERT_EQ(WriteBack(), 0) << "read back from its own written form";
        for (const char *dir : {"/var/lib/samba", "/var/cache/samba", "/var/run/samba", "/var/lock"})
            fs::create_directories(dir);
        std::string out;
        for (const char *key : {"invalid users", "read list", "valid users"}) {
            // testparm is asked for each parameter directly, because the Testparm helper would
            // turn the blank in "x y" into a comma.
            ASSERT_EQ(::Run({"testparm", "-s", "--section-name=spaced", std::string("--parameter-name=") + key,
                           QUOR_SHARE_CONF_FILE},
                          &out),
                      0)
                << out;
            EXPECT_NE(out.find("\"x y\""), std::string::npos) << key << ": " << out;
        }
        ASSERT_EQ(::Run({"testparm", "-s", "--section-name=homes", "--parameter-name=browseable", QUOR_SHARE_CONF_FILE},
                      &out),
                  0)
            << Read(QUOR_SHARE_CONF_FILE);
        // testparm prints the boolean browseable setting of homes with a capital, as "No".
        EXPECT_NE(out.find("No"), std::string::npos) << out;
        // homes is kept in its seeded form, " = " and all.
        EXPECT_NE(Read(QUOR_SHARE_CONF_FILE).find("[homes]\n\tcomment = Home Directories\n"), std::string::npos)
            << Read(QUOR_SHARE_CONF_FILE);

        ShareRecord r{};
        r.szName = const_cast<char *>("tail");
        // A backslash at the end of a value would join the next line in the share file, so the
        // path is refused as a bad parameter.
        r.szPath = const_cast<char *>("/volume1/tail\\");
        r.szComment = const_cast<char *>("");
        r.fType = QUOR_SHARE_READ_ONLY;
        EXPECT_EQ(QUORShareAlloc(&r), nullptr);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        r.szPath = const_cast<char *>("/volume1/tail");
        // The same refusal for a comment ending in a backslash. Only the null result is checked
        // here.
        r.szComment = const_cast<char *>("ends in \\");
        EXPECT_EQ(QUORShareAlloc(&r), nullptr);
    });
}
