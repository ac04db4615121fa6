// User database and operations on the unit's fixed paths, inside a private namespace: what
// the written account files look like to the system's own checkers, the add/update/rename/
// delete rules, uid allocation, the listing filter, concurrency and faults.
#include <quor/error.h>
#include <quor/group.h>
#include <quor/lock.h>
#include <quor/share.h>
#include <quor/user.h>

#include "support/account_files.h"
#include "support/private_ns.h"
#include "support/run_program.h"
#include "internal/owned.h"

#include <gtest/gtest.h>

#include <crypt.h>
#include <fcntl.h>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using quor::test::RunPrivate;
using quor::test::RunProgram;

using quor::test::files::Fields;
using quor::test::files::LineOf;
using quor::test::files::Read;
using quor::test::files::Write;

namespace {

// Passed to every RunPrivate here; the account files the tests write live under these directories.
const std::vector<std::string> kDirs = {"/etc", "/etc.defaults", "/var", "/usr/quor"};

// A unit with root, the administrator and the guest account, guest support as given.
void Seed(bool guest = false, const std::string &extraPasswd = "")
{
    // root 0, admin 1024 and guest 1025 are taken, so the first uid an add gets is 1026, as the
    // tests below expect.
    Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"
                         "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
                         "guest:x:1025:100:Guest:/var/services/homes/guest:/bin/sh\n" +
                             extraPasswd);
    // The mode 0640 is what the first test expects the rewritten shadow file to keep.
    Write("/etc/shadow", "root:*:19000:0:99999:7:::\nadmin:*:19000:0:99999:7:::\nguest:*:19000:0:99999:7:::\n", 0640);
    Write("/etc/group", "root:x:0:\nusers:x:100:\n");
    Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1024$\nadmin:31:\n");
    Write(QUOR_SMBPASSWD_FILE, "", 0600);
    // Guest support decides whether GUEST is listed and whether uid 1025 counts as an ordinary,
    // deletable account.
    Write("/etc.defaults/quorinfo.conf", std::string("guestsupport=\"") + (guest ? "yes" : "no") + "\"\n");
    // Homes are enabled, so adds make a home folder and renames move it; the existing accounts get
    // theirs just below.
    Write("/etc/quorinfo.conf", "userHomeEnable=\"yes\"\n");
    fs::create_directories(QUOR_HOMES_ROOT "/admin");
    fs::create_directories(QUOR_HOMES_ROOT "/guest");
}

// A user record for QUORUserSet; freed by the caller.
PUserRecord Make(const char *name, const char *passwd, int uid = -1)
{
    // uid -1 lets the database choose the next free uid. The description carries a colon, which
    // the passwd writer must escape.
    PUserRecord u = nullptr;
    if (QUORUserAlloc(&u, name, passwd, uid, -1, "desc: with colon", nullptr, "/bin/sh", -1, 0, "a@b.c", 0) != 0)
        return nullptr;
    // With no home set, QUORUserSet derives one; alice gets "/var/services/homes/alice".
    u->szHomeDir = nullptr;
    return u;
}

// Returns the result of QUORUserSet, or -1 when no record could be made. A null record is passed
// to std::free, which does nothing with it.
int Add(const char *name, const char *passwd, int uid = -1)
{
    PUserRecord u = Make(name, passwd, uid);
    int r = u ? QUORUserSet(nullptr, u) : -1;
    std::free(u);
    return r;
}

} // namespace

// What the dump writes is accepted by the system's own checkers and verifies the passwords.
TEST(UserFiles, WrittenFilesPassTheSystemCheckersAndVerifyPasswords)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(Add("alice", "Secret-1"), 0) << std::hex << SLIBErrorGet();
        ASSERT_EQ(Add("bob", "pass:word\xC3\xA9"), 0) << std::hex << SLIBErrorGet();

        // bob's password holds a colon and non-ASCII bytes. Only its hash reaches the line, so the
        // field count must still be nine.
        for (auto [name, pw] : {std::pair{"alice", "Secret-1"}, std::pair{"bob", "pass:word\xC3\xA9"}}) {
            std::vector<std::string> sh = Fields(LineOf("/etc/shadow", name));
            ASSERT_EQ(sh.size(), 9u);
            // "$1$" is the MD5-crypt prefix. With eight salt characters the next '$' sits at index
            // 3 + 8 = 11.
            EXPECT_EQ(sh[1].compare(0, 3, "$1$"), 0);
            EXPECT_EQ(sh[1].find('$', 3), 11u) << "eight salt characters";
            // crypt with the stored hash as its setting reuses that salt, so it returns the stored
            // hash only when the password matches.
            EXPECT_STREQ(crypt(pw, sh[1].c_str()), sh[1].c_str()) << name;
        }
        // Two hashes of one password never share a salt.
        ASSERT_EQ(Add("carol", "Secret-1"), 0);
        // The first 12 characters are "$1$", the salt and "$". Different prefixes for one password
        // mean different salts.
        EXPECT_NE(Fields(LineOf("/etc/shadow", "carol"))[1].substr(0, 12),
                  Fields(LineOf("/etc/shadow", "alice"))[1].substr(0, 12));

        struct stat st;
        ASSERT_EQ(stat("/etc/shadow", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "mode of the original kept";
        ASSERT_EQ(stat(QUOR_SMBPASSWD_FILE, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // Three adds from index 1024: alice 1026 (1025 is guest), bob 1027, carol 1028. The header
        // is 23 characters including its newline.
        EXPECT_EQ(Read("/etc/quoruser.conf").substr(0, 23), "#$_@UID__INDEX@_$1028$\n");
        // The colon in the description is written as ";,", so the line keeps its seven fields.
        EXPECT_EQ(LineOf("/etc/passwd", "alice"),
                  "alice:x:1026:100:desc;, with colon:/var/services/homes/alice:/bin/sh");

        std::string out;
        // With -r, pwck only reports and changes nothing.
        EXPECT_EQ(RunProgram({"pwck", "-r", "/etc/passwd", "/etc/shadow"}, &out), 0) << out;

        // Points every Samba directory into "/tmp/pdb", so pdbedit reads the test's smbpasswd file
        // and nothing of the system's.
        Write("/tmp/pdb/smb.conf", "[global]\nprivate dir = /tmp/pdb\nlock directory = /tmp/pdb\n"
                                   "state directory = /tmp/pdb\ncache directory = /tmp/pdb\n"
                                   "pid directory = /tmp/pdb\nlog file = /tmp/pdb/log\n");
        // -L -w lists the accounts in smbpasswd format from the backend given with -b. Fields 2
        // and 3 are the LM and NT hashes compared below.
        ASSERT_EQ(RunProgram({"pdbedit", "-s", "/tmp/pdb/smb.conf", "-L", "-w", "-b",
                              std::string("smbpasswd:") + QUOR_SMBPASSWD_FILE},
                             &out),
                  0)
            << out;
        for (const char *name : {"alice", "bob", "carol"}) {
            std::vector<std::string> mine = Fields(LineOf(QUOR_SMBPASSWD_FILE, name));
            ASSERT_EQ(mine.size(), 7u);
            std::istringstream lines(out);
            bool seen = false;
            for (std::string l; std::getline(lines, l);) {
                std::vector<std::string> f = Fields(l);
                if (f[0] == name) {
                    seen = true;
                    EXPECT_EQ(f[2], mine[2]);
                    EXPECT_EQ(f[3], mine[3]);
                }
            }
            EXPECT_TRUE(seen) << name << " missing from:\n" << out;
        }
        // NT hash of "Secret-1" as every SMB implementation computes it (MD4 of UTF-16LE).
        char lm[33], nt[33];
        // Looked up by the upper-case name. Each buffer is 32 hex characters plus the terminating
        // NUL.
        ASSERT_EQ(QUORUserGetSmbPasswd("ALICE", lm, 33, nt, 33), 0);
        EXPECT_EQ(std::string(nt), Fields(LineOf(QUOR_SMBPASSWD_FILE, "alice"))[3]);
        // An LM buffer of 32 is one byte short, so the call is refused.
        EXPECT_EQ(QUORUserGetSmbPasswd("alice", lm, 32, nt, 33), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    });
}

TEST(UserOps, LookupUpdateRenameAndTheirRules)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(Add("J\xC3\xBCrgen", "pw1"), 0);
        quor::HeapPtr<UserRecord> u;
        ASSERT_EQ(QUORUserGet("J\xC3\x9CRGEN", quor::inout_ptr(u)), 0) << "case-insensitive for non-ASCII names";
        // The lookup ignored case, but the record keeps the name as it was added.
        EXPECT_STREQ(u->szName, "J\xC3\xBCrgen");
        EXPECT_STREQ(u->szDescription, "desc: with colon");
        EXPECT_STREQ(u->szMail, "a@b.c");
        EXPECT_EQ(u->uid, 1026);
        EXPECT_EQ(u->gid, 100);

        // Update with the stored hash keeps the password and the SMB hashes.
        ASSERT_EQ(Add("bob", "old-pw"), 0);
        quor::HeapPtr<UserRecord> b;
        ASSERT_EQ(QUORUserGet("bob", quor::inout_ptr(b)), 0);
        std::string hash = b->szPasswd, smb = LineOf(QUOR_SMBPASSWD_FILE, "bob");
        // The looked-up record goes back as it is, apart from the privilege. Its szPasswd is the
        // stored hash, which must be kept rather than hashed again.
        b->privilege = 7;
        ASSERT_EQ(QUORUserSet("bob", b.get()), 0);
        EXPECT_EQ(Fields(LineOf("/etc/shadow", "bob"))[1], hash);
        EXPECT_EQ(Fields(LineOf(QUOR_SMBPASSWD_FILE, "bob"))[3], Fields(smb)[3]);
        // The privilege and the mail are kept in the settings line.
        EXPECT_EQ(LineOf("/etc/quoruser.conf", "bob"), "bob:7:a@b.c");

        // A rename that changes only the letter case is a rename: the home folder moves.
        ASSERT_TRUE(fs::is_directory("/var/services/homes/bob"));
        quor::HeapPtr<UserRecord> b2;
        // A new password and null home and shell on a name that differs only in case.
        ASSERT_EQ(QUORUserAlloc(quor::inout_ptr(b2), "Bob", "new-pw", -1, -1, "", nullptr, nullptr, -1, 0, "", 0), 0);
        ASSERT_EQ(QUORUserSet("bob", b2.get()), 0) << std::hex << SLIBErrorGet();
        EXPECT_TRUE(fs::is_directory("/var/services/homes/Bob"));
        EXPECT_FALSE(fs::exists("/var/services/homes/bob"));
        EXPECT_EQ(LineOf("/etc/passwd", "bob"), "");
        EXPECT_EQ(Fields(LineOf("/etc/passwd", "Bob"))[2], "1027") << "uid kept over a rename";
        EXPECT_NE(Fields(LineOf(QUOR_SMBPASSWD_FILE, "Bob"))[3], Fields(smb)[3]) << "new password, new hashes";

        // Renaming onto another existing user fails and changes nothing.
        std::string before = Read("/etc/passwd");
        quor::HeapPtr<UserRecord> j;
        ASSERT_EQ(QUORUserAlloc(quor::inout_ptr(j), "bob", "x", -1, -1, "", nullptr, nullptr, -1, 0, "", 0), 0);
        // "bob" is taken, so renaming Jürgen onto it is refused. The list call below tries the
        // same with "BOB", so a rename colliding only by case is refused too.
        EXPECT_EQ(QUORUserSet("J\xC3\xBCrgen", j.get()), -1);
        ASSERT_EQ(QUORUserAlloc(quor::inout_ptr(j), "BOB", "x", -1, -1, "", nullptr, nullptr, -1, 0, "", 0), 0);
        const char *olds[] = {"J\xC3\xBCrgen"};
        PUserRecord users[] = {j.get()};
        EXPECT_EQ(QUORUserSetList(olds, users, 1), -1);
        // Neither failed call wrote anything to passwd.
        EXPECT_EQ(Read("/etc/passwd"), before);
        EXPECT_EQ(Add("alice", "x"), 0);
        EXPECT_EQ(Add("ALICE", "x"), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_USER_EXISTS);

        // Names that would forge a line, or break the character rules, are refused.
        for (const char *bad : {"a:b", "a\nroot", "-x", "x ", " x", "a/b", ""})
            EXPECT_EQ(Add(bad, "pw"), -1) << bad;
        // 64 characters is the longest accepted name, 65 is refused.
        EXPECT_EQ(Add(std::string(65, 'n').c_str(), "pw"), -1);
        EXPECT_EQ(Add(std::string(64, 'n').c_str(), "pw"), 0);
        quor::HeapPtr<UserRecord> h;
        // A home path with colons would add fields to the passwd line. The add is refused and
        // nothing is written.
        ASSERT_EQ(QUORUserAlloc(quor::inout_ptr(h), "eve", "pw", -1, -1, "", "/home/x:0:0", nullptr, -1, 0, "", 0), 0);
        EXPECT_EQ(QUORUserSet(nullptr, h.get()), -1);
        EXPECT_EQ(LineOf("/etc/passwd", "eve"), "");

        // The administrator reads with privilege 31 and no mail whatever the settings say.
        quor::HeapPtr<UserRecord> a;
        ASSERT_EQ(QUORUserGet("ADMIN", quor::inout_ptr(a)), 0);
        EXPECT_EQ(a->privilege, 31);
        EXPECT_STREQ(a->szMail, "");
        quor::HeapPtr<UserRecord> byUid;
        // Bob kept uid 1027 over the rename, so the uid lookup finds the new name.
        ASSERT_EQ(QUORUserGetByUid(1027, quor::inout_ptr(byUid)), 0);
        EXPECT_STREQ(byUid->szName, "Bob");
    });
}

TEST(UserOps, SystemAccountsAreUpdatedInPlaceOnly)
{
    RunPrivate(kDirs, [] {
        // twin and twin2 share uid 1030, so any step that keys on uid alone would mix them up.
        Seed(false, "twin:x:1030:100::/tmp:/bin/sh\ntwin2:x:1030:100::/tmp:/bin/sh\n");
        Write("/etc/shadow", Read("/etc/shadow") + "twin:*:1:0:99999:7:::\ntwin2:*:1:0:99999:7:::\n", 0640);
        quor::HeapPtr<UserRecord> a;
        ASSERT_EQ(QUORUserGet("admin", quor::inout_ptr(a)), 0);
        quor::HeapPtr<UserRecord> n;
        // The rename reuses admin's stored hash, so only the rename itself can be the reason for
        // the refusal.
        ASSERT_EQ(QUORUserAlloc(quor::inout_ptr(n), "admin2", a->szPasswd, -1, -1, "", nullptr, nullptr, -1, 0, "", 0),
                  0);
        EXPECT_EQ(QUORUserSet("admin", n.get()), -1) << "renaming a system account";
        ASSERT_EQ(QUORUserAlloc(quor::inout_ptr(n), "admin", "new", -1, -1, "", "/var/services/homes/admin", "/bin/sh",
                                -1, 0, "", 0),
                  0);
        // An update that keeps the name succeeds, and uid 1024 stays.
        EXPECT_EQ(QUORUserSet("admin", n.get()), 0) << "updating it in place";
        EXPECT_EQ(Fields(LineOf("/etc/passwd", "admin"))[2], "1024");

        // Deletes through the database reach the plain files only at QUORUserDBDump, which is why
        // the file checks follow the dump.
        PUserDb db = QUORUserDBOpen();
        ASSERT_NE(db, nullptr);
        // The administrator cannot be deleted at all.
        EXPECT_EQ(QUORUserDBDelete(db, "ADMIN"), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_USER_NOT_DELETABLE);
        EXPECT_EQ(QUORUserDBDelete(db, "GUEST"), 0) << "1025 is an ordinary uid without guest support";
        // Deleting one of two accounts that share a uid keeps the other one written back.
        EXPECT_EQ(QUORUserDBDelete(db, "TWIN"), 0);
        EXPECT_EQ(QUORUserDBDump(db), 0);
        QUORUserDBClose(db);
        EXPECT_EQ(LineOf("/etc/passwd", "twin"), "");
        EXPECT_NE(LineOf("/etc/passwd", "twin2"), "");
        EXPECT_EQ(LineOf("/etc/passwd", "guest"), "");
    });
}

TEST(UserOps, UidAllocationAtTheRangeEnds)
{
    RunPrivate(kDirs, [] {
        Seed(false, "u1031:x:1031:100::/tmp:/bin/sh\n");
        Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1030$\n");
        ASSERT_EQ(Add("next", "pw"), 0);
        // The index is 1030 and 1031 is in use, so the next uid is 1032, and the index now records
        // 1032.
        EXPECT_EQ(Fields(LineOf("/etc/passwd", "next"))[2], "1032");
        EXPECT_EQ(Read("/etc/quoruser.conf").substr(0, 23), "#$_@UID__INDEX@_$1032$\n");

        // The last id of the range, then a wrap to the bottom, which skips the system ids.
        Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$3071$\n");
        ASSERT_EQ(Add("top", "pw"), 0);
        // The index 3071 gives 3072. The next add wraps; 1024 and 1025 are held, so it gets 1026.
        EXPECT_EQ(Fields(LineOf("/etc/passwd", "top"))[2], "3072");
        ASSERT_EQ(Add("wrapped", "pw"), 0);
        EXPECT_EQ(Fields(LineOf("/etc/passwd", "wrapped"))[2], "1026");

        // An index out of the range falls back to the highest uid in use.
        Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$5000$\n");
        ASSERT_EQ(Add("after", "pw"), 0);
        // The highest uid in use is 3072. Past it the allocation wraps, finds 1024 to 1026 in use,
        // and gives 1027.
        EXPECT_EQ(Fields(LineOf("/etc/passwd", "after"))[2], "1027");
    });
    RunPrivate(kDirs, [] {
        std::string all;
        // Every uid from 1026 to 3072 is taken, and 1024 and 1025 are held by admin and guest, so
        // no uid is free.
        for (int uid = 1026; uid <= 3072; ++uid)
            all += "u" + std::to_string(uid) + ":x:" + std::to_string(uid) + ":100::/tmp:/bin/sh\n";
        Seed(false, all);
        EXPECT_EQ(Add("full", "pw"), -1);
        PUserDb db = QUORUserDBOpen();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(QUORUserGetFreeUid(db), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NO_FREE_USER_ID);
        QUORUserDBClose(db);
    });
}

TEST(UserOps, ListingFilterFollowsGuestSupport)
{
    for (bool guest : {false, true}) {
        RunPrivate(kDirs, [guest] {
            // uid 500 falls below the listed range, 2000 falls in it, and root is never listed.
            // GUEST appears only with guest support.
            Seed(guest, "low:x:500:100::/tmp:/bin/sh\nuser:x:2000:100::/tmp:/bin/sh\n");
            PLocalUserInfo head = nullptr;
            int n = QUORLocalUserInfoEnum(&head);
            std::vector<std::string> names;
            for (PLocalUserInfo p = head; p; p = p->next)
                names.push_back(p->szName);
            QUORLocalUserInfoFree(&head);
            std::vector<std::string> want =
                guest ? std::vector<std::string>{"ADMIN", "GUEST", "USER"} : std::vector<std::string>{"ADMIN", "USER"};
            // Names are upper-cased before comparing, so the case the listing returns does not
            // matter.
            for (auto &s : names)
                for (auto &c : s)
                    c = static_cast<char>(toupper(c));
            EXPECT_EQ(names, want) << "guest " << guest;
            EXPECT_EQ(n, static_cast<int>(want.size()));
            // The count call must agree with the enumeration; an unknown enum value gives -1.
            EXPECT_EQ(QUORUserTotalNum(QUOR_USER_ENUM_LOCAL), static_cast<int>(want.size()));
            EXPECT_EQ(QUORUserTotalNum(4), -1);
        });
    }
}

// Real processes adding users at once through the public operation lose no user.
TEST(UserOps, ConcurrentAddersLoseNoUser)
{
    RunPrivate(kDirs, [] {
        Seed();
        // 4 processes × 6 adds means 24 users, each needing its own uid.
        const int kProcs = 4, kEach = 6;
        std::vector<pid_t> pids;
        for (int p = 0; p < kProcs; ++p) {
            pid_t pid = fork();
            if (pid == 0) {
                int fails = 0;
                for (int i = 0; i < kEach; ++i) {
                    std::string name = "p" + std::to_string(p) + "u" + std::to_string(i);
                    // The lock wait is bounded; a refused attempt is retried as a caller would.
                    int tries = 0;
                    // At most 20 attempts per name. Only a lock refusal is retried; any other
                    // failure ends the loop and shows up as a missing line.
                    while (Add(name.c_str(), "pw") != 0 && SLIBErrorGet() == QUOR_ERR_LOCK_FAILED && ++tries < 20) {
                    }
                    if (LineOf("/etc/passwd", name).empty())
                        ++fails;
                }
                // The exit status counts the missing users, so 0 means every add landed. _exit
                // skips the atexit handlers the child inherited from the test process.
                _exit(fails);
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int st = 0;
            waitpid(pid, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        }
        std::set<std::string> uids;
        for (int p = 0; p < kProcs; ++p)
            for (int i = 0; i < kEach; ++i) {
                std::string line = LineOf("/etc/passwd", "p" + std::to_string(p) + "u" + std::to_string(i));
                ASSERT_NE(line, "");
                uids.insert(Fields(line)[2]);
            }
        // 24 distinct uids: no two processes were given the same uid.
        EXPECT_EQ(uids.size(), static_cast<size_t>(kProcs * kEach)) << "every allocated uid distinct";
    });
}

TEST(UserFaults, FullDiskDuringTheDumpLosesNoFile)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(Add("alice", "pw"), 0);
        std::string files[] = {"/etc/passwd", "/etc/shadow", "/etc/quoruser.conf", "/etc/group"};
        std::vector<std::string> saved;
        for (auto &f : files)
            saved.push_back(Read(f));
        // A small /etc that the next dumps overflow.
        ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=16k"), 0);
        for (size_t i = 0; i < 4; ++i)
            Write(files[i], saved[i], i == 1 ? 0640 : 0644);
        Write("/etc/quorinfo.conf", "userHomeEnable=\"yes\"\n");
        int failures = 0;
        // Each 900-byte description grows the passwd line a lot, so a few adds fill 16 KiB. The
        // loop stops at the first failure or after 40 adds.
        std::string desc(900, 'd');
        for (int i = 0; i < 40 && failures == 0; ++i) {
            quor::HeapPtr<UserRecord> u;
            std::string name = "filler" + std::to_string(i);
            ASSERT_EQ(QUORUserAlloc(quor::inout_ptr(u), name.c_str(), "pw", -1, -1, desc.c_str(), nullptr, nullptr, -1,
                                    0, "", 0),
                      0);
            // Snapshot before each add, so a failed add can be compared byte for byte.
            std::string before[4];
            for (int k = 0; k < 4; ++k)
                before[k] = Read(files[k]);
            if (QUORUserSet(nullptr, u.get()) != 0) {
                ++failures;
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(Read(files[k]), before[k]) << files[k] << " changed by a failed dump";
                // Only the five files written above may be in "/etc"; any other name is a copy
                // left by the failed dump.
                for (auto &e : fs::directory_iterator("/etc"))
                    EXPECT_TRUE(std::set<std::string>({"passwd", "shadow", "quoruser.conf", "group", "quorinfo.conf"})
                                    .count(e.path().filename().string()))
                        << "left behind: " << e.path();
                // The stores follow the plain files again: the user that did not reach them
                // does not exist.
                quor::HeapPtr<UserRecord> gone;
                EXPECT_EQ(QUORUserGet(name.c_str(), quor::inout_ptr(gone)), -1) << name;
            }
        }
        EXPECT_GT(failures, 0) << "the disk never filled";
        // The files left by the last successful dump still pass the checker.
        EXPECT_EQ(RunProgram({"pwck", "-r", "-q", "/etc/passwd", "/etc/shadow"}), 0);
    });
}

TEST(UserFaults, DamagedOrPlantedStoreFiles)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(Add("alice", "pw"), 0);
        quor::HeapPtr<UserRecord> u;
        // A store file deleted, then one cut short, between calls: rebuilt from the plain files.
        ASSERT_EQ(unlink("/tmp/.db.user.shadow.0965"), 0);
        ASSERT_EQ(QUORUserGet("alice", quor::inout_ptr(u)), 0);
        ASSERT_EQ(truncate("/tmp/.db.user.name.0965", 100), 0);
        ASSERT_EQ(QUORUserGet("alice", quor::inout_ptr(u)), 0);
        ASSERT_EQ(Add("bob", "pw"), 0);
        // A plain file changed behind the database's back is seen on the next call.
        Write("/etc/passwd", Read("/etc/passwd") + "outside:x:2500:100::/tmp:/bin/sh\n");
        Write("/etc/shadow", Read("/etc/shadow") + "outside:*:1:0:99999:7:::\n", 0640);
        ASSERT_EQ(QUORUserGet("OUTSIDE", quor::inout_ptr(u)), 0);

        // A symbolic link planted where a store file goes is never written through.
        Write("/tmp/victim", "keep\n");
        // A link to the victim replaces the store file, and then both a lookup and an add run over
        // it.
        for (const char *suffix : {".smb.0965", ".uid.0965"}) {
            std::string store = std::string(QUOR_USER_DB_PREFIX) + suffix;
            ASSERT_EQ(unlink(store.c_str()), 0);
            ASSERT_EQ(symlink("/tmp/victim", store.c_str()), 0);
            QUORUserGet("alice", quor::inout_ptr(u));
            // The name is cut to 5 characters: ".smb.0965" gives "z.smb", ".uid.0965" gives
            // "z.uid". The results are ignored; only the victim's content is checked.
            Add((std::string("z") + suffix + "x").substr(0, 5).c_str(), "pw");
            EXPECT_EQ(Read("/tmp/victim"), "keep\n");
        }
        for (const char *name : {"alice", "bob", "outside"})
            EXPECT_NE(LineOf("/etc/passwd", name), "") << name;
    });
}

TEST(UserOps, ReadyMadeHashesAndDomainAccounts)
{
    RunPrivate(kDirs, [] {
        Seed();
        // ADS security with Samba running makes the domain list count, and the list file ends with
        // a line without a colon.
        Write(QUOR_SMB_CONF_FILE, "[global]\nsecurity = ads\nrealm = CORP.EXAMPLE\nworkgroup = CORP\n");
        Write("/etc/quorinfo.conf", "userHomeEnable=\"yes\"\nrunsamba=\"yes\"\n");
        Write(QUOR_DOMAIN_USER_FILE, "CORP\\joe:1\nCORP\\ann:2\nno colon\n");
        ASSERT_EQ(Add("alice", "pw"), 0);
        std::string hash = "$1$abcdefgh$1bo0yBZyqyX/ATvOpcBUD.";
        std::string lm(32, 'A'), nt(32, 'B');
        quor::HeapPtr<UserRecord> a;
        // Only the name is set; the call finds alice by it, ignoring case, and stores the
        // ready-made hashes.
        ASSERT_EQ(
            QUORUserAlloc(quor::inout_ptr(a), "ALICE", nullptr, 0, 0, nullptr, nullptr, nullptr, -1, 0, nullptr, 0), 0);
        PUserRecord users[] = {a.get()};
        const char *hashes[] = {hash.c_str()}, *lms[] = {lm.c_str()}, *nts[] = {nt.c_str()};
        ASSERT_EQ(QUORUserSetPasswd(users, hashes, lms, nts, 1), 0);
        std::vector<std::string> sh = Fields(LineOf("/etc/shadow", "alice"));
        ASSERT_EQ(sh.size(), 9u);
        EXPECT_EQ(sh[1], hash);
        std::vector<std::string> smb = Fields(LineOf(QUOR_SMBPASSWD_FILE, "alice"));
        ASSERT_EQ(smb.size(), 7u);
        EXPECT_EQ(smb[2], lm);
        EXPECT_EQ(smb[3], nt);
        // A hash text that would add a field is passed over; nothing changed is a failure.
        const char *forged[] = {"x:0:0"};
        // A hash with colons would add fields, so it is passed over. With nothing changed the call
        // returns -1, and the earlier hash stays.
        EXPECT_EQ(QUORUserSetPasswd(users, forged, lms, nts, 1), -1);
        EXPECT_EQ(Fields(LineOf("/etc/shadow", "alice"))[1], hash);

        // Domain accounts come from the domain list and are never written to the plain files.
        PSLIBSZLIST list = PslSLIBSzListAlloc(1024);
        // Two entries, because the line without a colon is skipped.
        EXPECT_EQ(QUORUserEnum(&list, QUOR_USER_ENUM_DOMAIN), 2);
        EXPECT_GE(SLIBSzListFind(list, "CORP\\joe"), 0);
        SLIBSzListFree(list);
        quor::HeapPtr<UserRecord> d;
        ASSERT_EQ(QUORUserGet("corp\\JOE", quor::inout_ptr(d)), 0);
        EXPECT_EQ(d->type, QUOR_USER_TYPE_DOMAIN);
        EXPECT_EQ(d->privilege, 3);
        // A domain account has no local uid here: -1.
        EXPECT_EQ(d->uid, -1);
        EXPECT_EQ(Read("/etc/passwd").find("joe"), std::string::npos);
    });
}

namespace {

// Runs body in a child process and tells whether it came back: a hang is cut short by a
// watchdog far beyond the fraction of a second the work takes. The child's exit status, or -1
// when it did not return.
int ReturnsAtAll(const std::function<int()> &body)
{
    pid_t pid = fork();
    if (pid == 0) {
        // If the body hangs, SIGALRM's default action kills the child, WIFEXITED is false, and the
        // result is -1.
        alarm(120);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs fn as the unprivileged uid 65534 in a child; its exit status.
int AsNobody(const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the uid is dropped the process may no longer change its gid.
        // 99 marks a failed drop.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the stores' builds left in "/tmp" besides the live stores and the lock directory.
std::vector<std::string> LeftInTmp()
{
    std::vector<std::string> left;
    for (auto &e : fs::directory_iterator("/tmp")) {
        std::string n = e.path().filename().string();
        // Matches the two name forms the rebuild's temporaries take, as planted in the test below.
        if (n.find("__db.") != std::string::npos || n.find(".tmp") != std::string::npos)
            left.push_back(n);
    }
    return left;
}

} // namespace

// A rebuild creates its stores where no other user can name a file ahead of it, and cleans up
// after itself: neither files planted by a local user under the names a process id gives, nor
// the leftovers of a failed add on a full "/tmp", can make an account operation wait forever.
TEST(UserFaults, PlantedOrLeftoverTemporariesNeverHangAnAdd)
{
    RunPrivate(kDirs, [] {
        Seed();
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t adder = fork();
        // The adder waits on the pipe, so its pid can be known, and names planted with it, before
        // it starts any work.
        if (adder == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 1)
                _exit(98);
            // A hang kills the adder, so it never exits with 0.
            alarm(120);
            _exit(Add("alice", "pw") == 0 ? 0 : 1);
        }
        close(go[0]);
        std::string pid = std::to_string(adder);
        std::vector<std::string> planted;
        // 3 prefixes × 8 suffixes × 2 forms give 48 names, each with and without "/tmp/__db.", all
        // carrying the adder's pid.
        for (const char *prefix : {".db.user.tmp.", ".db.group.tmp.", ".db.quorshare.tmp."})
            for (const char *suffix : {"", ".name.0965", ".misc.0965", ".shadow.0965", ".smb.0965", ".uid.0965",
                                       ".id.0965", ".desc.0965"}) {
                planted.push_back("/tmp/__db." + std::string(prefix) + pid + suffix);
                planted.push_back("/tmp/" + std::string(prefix) + pid + suffix);
            }
        // Created as uid 65534; 1 if any name could not be created.
        EXPECT_EQ(AsNobody([&] {
                      for (auto &p : planted)
                          if (!std::ofstream(p))
                              return 1;
                      return 0;
                  }),
                  0);
        struct stat st;
        // Confirms the plants really belong to another user before the adder is released.
        ASSERT_EQ(stat(planted[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        ASSERT_EQ(write(go[1], "x", 1), 1);
        close(go[1]);
        int status = 0;
        waitpid(adder, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_NE(LineOf("/etc/passwd", "alice"), "");

        // "/tmp" full: the add fails with nothing left behind, and the same process's next add,
        // once there is room, goes through.
        for (auto &e : fs::directory_iterator("/tmp"))
            if (e.path().filename() != "lock")
                fs::remove_all(e.path());
        // All of "/tmp" but the lock directory is cleared, then a 64 KiB sticky, world-writable
        // tmpfs is mounted over it.
        ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", 0, "size=64k,mode=1777"), 0);
        // Taking the lock once, while there is still room, sets up the lock directory and file on
        // the new "/tmp".
        ASSERT_EQ(ErrSLIBFileLock(QUOR_LOCK_PW | QUOR_LOCK_SH, 0), 0);
        ErrSLIBFileUnlock(QUOR_LOCK_PW);
        int r = ReturnsAtAll([] {
            {
                std::ofstream fill("/tmp/filler");
                std::string block(4096, 'x');
                while (fill.write(block.data(), static_cast<std::streamsize>(block.size())))
                    ;
            }
            // The error code is read at once, before any other call can change it.
            int first = Add("bob", "pw");
            int code = SLIBErrorGet();
            // Leftovers are listed before the filler goes. The filler's name matches neither
            // pattern.
            std::vector<std::string> left = LeftInTmp();
            unlink("/tmp/filler");
            int second = Add("carol", "pw");
            if (first != -1 || code == 0)
                return 2;
            if (!left.empty())
                return 3;
            return second == 0 ? 0 : 4;
        });
        EXPECT_EQ(r, 0) << "-1: did not return; 2: the full add did not fail; 3: temporaries left; 4: no add after";
        EXPECT_EQ(LineOf("/etc/passwd", "bob"), "");
        EXPECT_NE(LineOf("/etc/passwd", "carol"), "");
        EXPECT_EQ(RunProgram({"pwck", "-r", "-q", "/etc/passwd", "/etc/shadow"}), 0);
    });
}

// Names that are a directory's own names are no names, and the home of a new user is made
// without following whatever a local user put under its name.
TEST(UserOps, DotNamesAndPlantedHomesAreRefused)
{
    RunPrivate(kDirs, [] {
        Seed();
        // World-writable with the sticky bit, so uid 65534 can plant entries under the homes root.
        chmod(QUOR_HOMES_ROOT, 01777);
        for (const char *name : {".", ".."}) {
            EXPECT_EQ(Add(name, "pw"), -1) << name;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_USER_RECORD) << name;
            // The group and share name checks refuse "." and ".." as well.
            EXPECT_EQ(QUORGroupNameIsValid(name), 0) << name;
            EXPECT_EQ(QUORShareNameIsValid(name), 0) << name;
        }
        struct stat st;
        for (const char *dir : {QUOR_HOMES_ROOT, "/var/services"}) {
            ASSERT_EQ(stat(dir, &st), 0);
            EXPECT_EQ(st.st_uid, 0u) << dir;
        }
        EXPECT_EQ(Add("user.", "pw"), 0) << "a dot inside a name is fine";

        // A root-only file that the planted link points at.
        Write("/etc/target", "root only\n", 0600);
        EXPECT_EQ(AsNobody([] {
                      // One planted link and one directory, both made by another user under names
                      // an add will use.
                      return symlink("/etc/target", QUOR_HOMES_ROOT "/mallory") == 0 &&
                                     mkdir(QUOR_HOMES_ROOT "/eve", 0777) == 0
                                 ? 0
                                 : 1;
                  }),
                  0);
        EXPECT_EQ(Add("mallory", "pw"), 0);
        EXPECT_EQ(Add("eve", "pw"), 0);
        EXPECT_EQ(Add("frank", "pw"), 0);
        ASSERT_EQ(stat("/etc/target", &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << "the link's target was given away";
        ASSERT_EQ(lstat(QUOR_HOMES_ROOT "/mallory", &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat(QUOR_HOMES_ROOT "/eve", &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << "another user's directory taken over";
        quor::HeapPtr<UserRecord> f;
        ASSERT_EQ(QUORUserGet("frank", quor::inout_ptr(f)), 0);
        // frank, with nothing planted, gets a real directory owned by his new uid.
        ASSERT_EQ(lstat(QUOR_HOMES_ROOT "/frank", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(f->uid));
    });
}

// Lines the stores cannot hold as accounts survive every write-back as they were, and a
// domain entry never stands in for a local account.
TEST(UserFiles, AccountsTheStoresCannotHoldAreKept)
{
    RunPrivate(kDirs, [] {
        // dave and Dave differ only in case, and big has a uid too large for an int.
        Seed(false, "dave:x:2001:100::/var/services/homes/dave:/bin/sh\n"
                    "Dave:x:2002:100::/var/services/homes/Dave:/bin/sh\n"
                    "big:x:4294967294:100::/var/services/homes/big:/bin/sh\n");
        // The shadow lines come in another order than passwd; the write-back must keep them as
        // they were.
        Write("/etc/shadow", Read("/etc/shadow") + "Dave:*:19001:0:99999:7:::\ndave:*:19002:0:99999:7:::\n" +
                                 "big:*:19003:0:99999:7:::\n",
              0640);
        Write(QUOR_SMB_CONF_FILE, "[global]\nsecurity = ads\nrealm = CORP.EXAMPLE\nworkgroup = CORP\n");
        Write("/etc/quorinfo.conf", "userHomeEnable=\"yes\"\nrunsamba=\"yes\"\n");
        // The domain list also names alice and root, which are local accounts; lookups must still
        // return the local ones.
        Write(QUOR_DOMAIN_USER_FILE, "alice:2\nroot:3\nCORP\\joe:1\n");
        ASSERT_EQ(Add("alice", "pw"), 0);
        ASSERT_EQ(Add("zed", "pw"), 0);
        // Each original line must still be in the file, word for word, after two adds.
        for (const char *line : {"root:x:0:0:root:/root:/bin/sh", "dave:x:2001:100::/var/services/homes/dave:/bin/sh",
                                 "Dave:x:2002:100::/var/services/homes/Dave:/bin/sh",
                                 "big:x:4294967294:100::/var/services/homes/big:/bin/sh"})
            EXPECT_NE(Read("/etc/passwd").find(std::string(line) + "\n"), std::string::npos) << line;
        for (const char *line : {"Dave:*:19001:0:99999:7:::", "dave:*:19002:0:99999:7:::", "big:*:19003:0:99999:7:::",
                                 "root:*:19000:0:99999:7:::"})
            EXPECT_NE(Read("/etc/shadow").find(std::string(line) + "\n"), std::string::npos) << line;
        quor::HeapPtr<UserRecord> a;
        quor::HeapPtr<UserRecord> root;
        ASSERT_EQ(QUORUserGet("alice", quor::inout_ptr(a)), 0);
        EXPECT_EQ(a->type, QUOR_USER_TYPE_LOCAL);
        EXPECT_EQ(a->uid, 1026);
        ASSERT_EQ(QUORUserGet("root", quor::inout_ptr(root)), 0);
        EXPECT_EQ(root->uid, 0);
        quor::HeapPtr<UserRecord> joe;
        EXPECT_EQ(QUORUserGet("CORP\\joe", quor::inout_ptr(joe)), 0);
        std::string out;
        EXPECT_EQ(RunProgram({"pwck", "-r", "-q", "/etc/passwd", "/etc/shadow"}, &out), 0) << out;
    });
}

// A change made by someone else within the second of the last write-back is still seen.
TEST(UserFiles, OutsideChangeInTheSecondOfAWriteBackIsKept)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(Add("alice", "pw"), 0);
        struct stat st;
        // Captures the mtime left by alice's write-back.
        ASSERT_EQ(stat("/etc/passwd", &st), 0);
        {
            std::ofstream out("/etc/passwd", std::ios::app);
            out << "outside:x:2500:100::/tmp:/bin/sh\n";
        }
        {
            std::ofstream out("/etc/shadow", std::ios::app);
            out << "outside:*:1:0:99999:7:::\n";
        }
        for (const char *f : {"/etc/passwd", "/etc/shadow"}) {
            struct stat now;
            ASSERT_EQ(stat(f, &now), 0);
            // The access time stays as it is; only the mtime is set back.
            struct timespec times[2] = {now.st_atim, now.st_mtim};
            // The same second as the write-back, another nanosecond.
            times[1].tv_sec = st.st_mtim.tv_sec;
            // The modulo keeps tv_nsec valid: 999999999 becomes 0, which still differs from the
            // stored value.
            times[1].tv_nsec = (st.st_mtim.tv_nsec + 1) % 1000000000;
            ASSERT_EQ(utimensat(AT_FDCWD, f, times, 0), 0);
        }
        ASSERT_EQ(Add("bob", "pw"), 0);
        // A check that compared whole seconds would miss the append, and bob's write-back would
        // drop the line.
        EXPECT_EQ(LineOf("/etc/passwd", "outside"), "outside:x:2500:100::/tmp:/bin/sh");
        EXPECT_NE(LineOf("/etc/passwd", "bob"), "");
    });
}
