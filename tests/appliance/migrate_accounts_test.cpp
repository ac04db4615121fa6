// The account migrations of the configuration update, on the unit's own account files inside a
// private namespace: the lines they add and rewrite, what the system's checkers say about the
// result, and that a fault never leaves an account file cut short.
#include "updater/migrate/update_config_internal.h"
#include "updater/migrate/migrate.h"
#include "updater/run/run_state.h"

#include <quor/error.h>
#include <quor/user.h>

#include "support/account_files.h"
#include "support/private_ns.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quor::test::RunPrivate;
using quor::test::RunProgram;

using quor::test::files::Fields;
using quor::test::files::LineOf;
using quor::test::files::Read;
using quor::test::files::Write;

namespace {

const std::vector<std::string> kDirs = {"/etc", "/etc.defaults", "/var", "/usr/quor"};
const std::vector<std::string> kAccountFiles = {"/etc/passwd", "/etc/shadow", "/etc/group", "/etc/quoruser.conf"};

mode_t ModeOf(const std::string &path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

const std::string kPasswd = "root:x:0:0:root:/root:/bin/sh\n"
                            "nobody:x:99:99:nobody:/nonexist:/sbin/nologin\n"
                            "admin:x:1024:100:System default user:/volume1/admin:/bin/sh\n"
                            "guest:x:1025:100:Guest:/volume1/guest:/bin/sh\n"
                            "alice:x:1026:100:Alice:/volume1/alice:/bin/sh\n";
const std::string kShadow = "root:*:19000:0:99999:7:::\n"
                            "nobody:*:19000:0:99999:7:::\n"
                            "admin:$1$abcdefgh$0123456789abcdefghijkl:19000:0:99999:7:::\n"
                            "guest:*:19000:0:99999:7:::\n"
                            "alice:$1$hgfedcba$lkjihgfedcba9876543210:19000:0:99999:7:::\n";
const std::string kGroup = "root:x:0:\nnobody:x:99:\nusers:x:100:admin,alice\n";

// An older unit: its accounts, no user settings file yet, guest support off.
void Seed(const std::string &extraPasswd = "", const std::string &extraShadow = "", const std::string &extraGroup = "",
          const std::string &smbpasswd = "")
{
    Write("/etc/passwd", kPasswd + extraPasswd);
    Write("/etc/shadow", kShadow + extraShadow, 0640);
    Write("/etc/group", kGroup + extraGroup);
    Write(QUOR_SMBPASSWD_FILE, smbpasswd, 0600);
    Write("/etc.defaults/quorinfo.conf", "guestsupport=\"no\"\n");
    Write("/etc/quorinfo.conf", "userHomeEnable=\"no\"\n");
    fs::create_directories("/var/run");
}

std::map<std::string, std::string> Snapshot()
{
    std::map<std::string, std::string> files;
    for (const auto &f : kAccountFiles)
        files[f] = fs::exists(f) ? Read(f) : "(absent)";
    return files;
}

// pwck and grpck on the written files: every line a well-formed entry, every shadow line with
// its account. grpck gets a group shadow file made from the groups.
void ExpectCheckersAccept()
{
    std::string out;
    EXPECT_EQ(RunProgram({"pwck", "-r", "-q", "/etc/passwd", "/etc/shadow"}, &out), 0) << out << Read("/etc/passwd");
    std::string gshadow;
    std::istringstream in(Read("/etc/group"));
    for (std::string line; std::getline(in, line);)
        gshadow += line.substr(0, line.find(':')) + ":!::" + line.substr(line.rfind(':') + 1) + "\n";
    Write("/tmp/gshadow", gshadow, 0600);
    EXPECT_EQ(RunProgram({"grpck", "-r", "/etc/group", "/tmp/gshadow"}, &out), 0) << out << Read("/etc/group");
}

} // namespace

// ---- AddFTPUserAndGroup -------------------------------------------------------------------

TEST(AddFtpUserAndGroup, FreshUnitGetsTheSystemEntriesAtTheTopOnce)
{
    RunPrivate(kDirs, [] {
        Seed();
        ASSERT_EQ(AddFTPUserAndGroup(), 0);
        EXPECT_EQ(Read("/etc/group"), "ftp:x:21:nobody,ftp,nobody\n" + kGroup);
        EXPECT_EQ(Read("/etc/passwd"), "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
                                       "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n" +
                                           kPasswd);
        EXPECT_EQ(Read("/etc/shadow"), "ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n" + kShadow);
        EXPECT_EQ(ModeOf("/etc/shadow"), 0640u);
        ExpectCheckersAccept();

        auto after = Snapshot();
        ASSERT_EQ(AddFTPUserAndGroup(), 0);
        EXPECT_EQ(Snapshot(), after) << "a second run adds nothing";
    });
}

// Accounts and groups a user made under the system names keep their name and get a copy under
// a free one; the system entry of that name is then not added.
TEST(AddFtpUserAndGroup, UsersEntriesUnderTheSystemNamesAreCopied)
{
    RunPrivate(kDirs, [] {
        const std::string ftpHash = "$1$saltsalt$QQQQQQQQQQQQQQQQQQQQQQ";
        const std::string lm(32, 'A'), nt(32, 'B');
        Seed("ftp:x:1030:100:Ftp fan:/volume1/ftp:/bin/sh\nftp2:x:1031:100::/volume1/ftp2:/bin/sh\n",
             "ftp:" + ftpHash + ":19000:0:99999:7::20000:\nftp2:*:19000:0:99999:7:::\n", "ftp:x:70000:alice,admin\n",
             "ftp:1030:" + lm + ":" + nt + ":[U          ]:LCT-00000001:\nftp2:1031:" + std::string(32, 'X') + ":" +
                 std::string(32, 'X') + ":[U          ]:LCT-00000001:\n");
        ASSERT_EQ(AddFTPUserAndGroup(), 0);

        // Group: "ftp1" beside the user's "ftp", same id and members; no system group.
        EXPECT_EQ(LineOf("/etc/group", "ftp"), "ftp:x:70000:alice,admin");
        EXPECT_EQ(LineOf("/etc/group", "ftp1"), "ftp1:x:70000:alice,admin");
        EXPECT_EQ(Read("/etc/group").find("ftp:x:21:"), std::string::npos);

        // Account: "ftp1" (the first free name) with the password, description and expiry.
        EXPECT_EQ(LineOf("/etc/passwd", "ftp"), "ftp:x:1030:100:Ftp fan:/volume1/ftp:/bin/sh");
        auto copy = Fields(LineOf("/etc/passwd", "ftp1"));
        ASSERT_EQ(copy.size(), 7u) << Read("/etc/passwd");
        EXPECT_GT(std::stoi(copy[2]), 1031);
        EXPECT_EQ(copy[3], "100");
        EXPECT_EQ(copy[4], "Ftp fan");
        auto shadow = Fields(LineOf("/etc/shadow", "ftp1"));
        ASSERT_EQ(shadow.size(), 9u);
        EXPECT_EQ(shadow[1], ftpHash);
        EXPECT_EQ(shadow[7], "20000");
        auto smb = Fields(LineOf(QUOR_SMBPASSWD_FILE, "ftp1"));
        ASSERT_EQ(smb.size(), 7u) << Read(QUOR_SMBPASSWD_FILE);
        EXPECT_EQ(smb[2], lm);
        EXPECT_EQ(smb[3], nt);
        EXPECT_EQ(Read("/etc/passwd").find("ftp:x:21:"), std::string::npos);

        // "anonymous" had no owner: the system account is added.
        EXPECT_EQ(LineOf("/etc/passwd", "anonymous"), "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin");
        EXPECT_EQ(LineOf("/etc/shadow", "anonymous"), "anonymous:*:10933:0:99999:7:::");
    });
}

// Accounts of the users' own (another description) fill every name a copy could take.
TEST(AddFtpUserAndGroup, NoFreeNameFailsBeforeAnythingIsWritten)
{
    RunPrivate(kDirs, [] {
        std::string passwd = "ftp:x:1030:100::/volume1/ftp:/bin/sh\n";
        for (int i = 1; i <= 127; ++i)
            passwd += "ftp" + std::to_string(i) + ":x:" + std::to_string(1030 + i) + ":100:Own:/h:/bin/sh\n";
        Seed(passwd);
        auto before = Snapshot();
        EXPECT_EQ(AddFTPUserAndGroup(), -1);
        EXPECT_EQ(Snapshot(), before);
    });
}

// ---- RewritePasswdUserHome ------------------------------------------------------------------

TEST(RewritePasswdUserHome, HomesMoveUnderTheHomesRootByUid)
{
    RunPrivate(kDirs, [] {
        const std::string longGecos(6000, 'g'); // past the first read buffer
        const struct {
            std::string in, out; // "" out: the line is dropped
        } lines[] = {
            {"root:x:0:0:root:/root:/bin/sh", "root:x:0:0:root:/root:/bin/sh"},
            {"sshd:x:22:22::/var/empty:/sbin/nologin", "sshd:x:22:22::/var/empty:/sbin/nologin"},
            {"admin:x:1024:100:Admin:/volume1/admin:/bin/sh",
             "admin:x:1024:100:Admin:/var/services/homes/admin:/bin/sh"},
            {"guest:x:1025:100:Guest:/volume1/guest:/bin/sh", "guest:x:1025:100:Guest:/volume1/guest:/bin/sh"},
            {"alice:x:1026:100:Alice:/volume1/alice:/bin/sh",
             "alice:x:1026:100:Alice:/var/services/homes/alice:/bin/sh"},
            {"bob:x:2048:100::/home/bob:/bin/sh", "bob:x:2048:100::/var/services/homes/bob:/bin/sh"},
            {"long:x:1027:100:" + longGecos + ":/x:/bin/sh",
             "long:x:1027:100:" + longGecos + ":/var/services/homes/long:/bin/sh"},
            {"CORP\\carol:x:1028:100::/x:/bin/sh", ""},
        };
        std::string in, expected, shadow;
        for (const auto &l : lines) {
            in += l.in + "\n";
            if (!l.out.empty()) {
                expected += l.out + "\n";
                shadow += l.out.substr(0, l.out.find(':')) + ":*:19000:0:99999:7:::\n";
            }
        }
        Write("/etc/passwd", in, 0640);
        Write("/etc/shadow", shadow, 0600);
        ASSERT_EQ(chown("/etc/passwd", 0, 42), 0);
        ASSERT_EQ(RewritePasswdUserHome(), 0);
        EXPECT_EQ(Read("/etc/passwd"), expected);
        struct stat st {};
        ASSERT_EQ(stat("/etc/passwd", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_gid, 42u);
        std::string out;
        EXPECT_EQ(RunProgram({"pwck", "-r", "-q", "/etc/passwd", "/etc/shadow"}, &out), 0) << out;

        ASSERT_EQ(RewritePasswdUserHome(), 0);
        EXPECT_EQ(Read("/etc/passwd"), expected) << "a second run changes nothing";
        for (const auto &e : fs::directory_iterator("/etc"))
            EXPECT_TRUE(e.path() == "/etc/passwd" || e.path() == "/etc/shadow") << "left behind: " << e.path();
    });
}

// ---- CreateUserConfFile ---------------------------------------------------------------------

TEST(CreateUserConfFile, OneLinePerUserWithPrivilegeAndMail)
{
    RunPrivate(kDirs, [] {
        const struct {
            const char *quorinfo;
            int privilege;
        } cases[] = {
            {"download_enabled=\"yes\"\n", 11},
            {"download_enabled=\"no\"\n", 3},
            {"download_enabled=\"yess\"\n", 3},
            {"", 3},
        };
        for (const auto &c : cases) {
            Seed("bob:x:1030:100::/h:/bin/sh\n", "bob:*:19000:0:99999:7:::\n");
            fs::remove("/etc/quoruser.conf");
            Write("/etc/quorinfo.conf", c.quorinfo);
            Write("/etc/mail", "alice=\"alice@example.com\"\nguest=\"guest@example.com\"\n");
            ASSERT_EQ(CreateUserConfFile(), 0) << c.quorinfo;
            const std::string p = std::to_string(c.privilege);
            // uid 1024 and 1025 are not listed; bob has no mail address.
            std::set<std::string> lines;
            std::istringstream in(Read("/etc/quoruser.conf"));
            for (std::string line; std::getline(in, line);)
                lines.insert(line);
            EXPECT_EQ(lines, (std::set<std::string>{"alice:" + p + ":alice@example.com", "bob:" + p + ":"}))
                << c.quorinfo;
            EXPECT_EQ(ModeOf("/etc/quoruser.conf"), 0644u);
        }
        // An existing file keeps its mode.
        chmod("/etc/quoruser.conf", 0640);
        ASSERT_EQ(CreateUserConfFile(), 0);
        EXPECT_EQ(ModeOf("/etc/quoruser.conf"), 0640u);
    });
}

// ---- CreateMailUsers ------------------------------------------------------------------------

TEST(CreateMailUsers, AddsOnlyWhatIsMissing)
{
    RunPrivate(kDirs, [] {
        Seed("", "", "maildrop:x:126:\n");
        ASSERT_EQ(CreateMailUsers(), 0);
        EXPECT_EQ(Read("/etc/group"), "dovecot:x:143:dovecot\npostfix:x:125:postfix\n" + kGroup + "maildrop:x:126:\n");
        EXPECT_EQ(Read("/etc/passwd"), "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n"
                                       "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n" +
                                           kPasswd);
        EXPECT_EQ(Read("/etc/shadow"), "dovecot:*:10933:0:99999:7:::\npostfix:*:10933:0:99999:7:::\n" + kShadow);
        ExpectCheckersAccept();

        auto after = Snapshot();
        ASSERT_EQ(CreateMailUsers(), 0);
        EXPECT_EQ(Snapshot(), after) << "all present: nothing changes";
    });
}

// A unit without a shadow file gets one that only root reads.
TEST(CreateMailUsers, MissingShadowIsCreatedPrivate)
{
    RunPrivate(kDirs, [] {
        Seed();
        fs::remove("/etc/shadow");
        ASSERT_EQ(CreateMailUsers(), 0);
        EXPECT_EQ(Read("/etc/shadow"), "dovecot:*:10933:0:99999:7:::\npostfix:*:10933:0:99999:7:::\n");
        EXPECT_EQ(ModeOf("/etc/shadow"), 0600u);
    });
}

// ---- Faults ---------------------------------------------------------------------------------

namespace {

struct Step {
    const char *name;
    std::function<int()> run;
    std::vector<std::string> inputs; // files whose unreadability fails the step
};

const Step kSteps[] = {
    {"AddFTPUserAndGroup", AddFTPUserAndGroup, {"/etc/group", "/etc/passwd", "/etc/shadow"}},
    {"RewritePasswdUserHome", RewritePasswdUserHome, {"/etc/passwd"}},
    {"CreateUserConfFile", CreateUserConfFile, {"/etc/passwd", "/etc/quoruser.conf"}},
    {"CreateMailUsers", CreateMailUsers, {"/etc/group", "/etc/passwd", "/etc/shadow"}},
};

const std::string kPad(3000, 'p'); // more than a partly filled page takes

void SeedForFaults()
{
    Seed("#" + kPad + "\n");
    Write("/etc/quoruser.conf", "alice:3:\n#" + kPad + "\n");
    for (const char *f : {"/tmp/.db.user", "/tmp/.db.group"})
        for (const auto &e : fs::directory_iterator("/tmp"))
            if (e.path().string().rfind(f, 0) == 0)
                fs::remove(e.path());
}

// Without these the process reads and writes every file whatever its mode, as root does.
void DropFileOverride()
{
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &hdr, data), 0);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    ASSERT_EQ(syscall(SYS_capset, &hdr, data), 0) << std::strerror(errno);
}

// Every account file is, after a failed step, its old self or what the step makes of it when it
// succeeds, or (where the step adds lines file by file and stopped between two of them) its old
// self under some of the lines the step adds: never cut short. No temporary file stays.
bool Whole(const std::string &now, const std::string &before, const std::string &after)
{
    if (now == before || now == after)
        return true;
    if (before == "(absent)" || now.size() < before.size() ||
        now.compare(now.size() - before.size(), before.size(), before))
        return false;
    std::istringstream added(now.substr(0, now.size() - before.size()));
    for (std::string line; std::getline(added, line);)
        if (after.find(line + "\n") == std::string::npos)
            return false;
    return true;
}

void ExpectOldOrNew(const Step &s, const std::map<std::string, std::string> &before,
                    const std::map<std::string, std::string> &after, const std::string &fault)
{
    auto now = Snapshot();
    for (const auto &f : kAccountFiles)
        EXPECT_TRUE(Whole(now[f], before.at(f), after.at(f))) << s.name << " " << fault << ": " << f << "\n" << now[f];
    for (const auto &e : fs::directory_iterator("/etc")) {
        const std::string name = e.path().string();
        EXPECT_TRUE(name == "/etc/filler" || before.count(name) || name == "/etc/group_desc" ||
                    name == "/etc/quorinfo.conf")
            << s.name << " " << fault << " left behind: " << name;
    }
}

// Takes the last free byte of "/etc".
void FillEtc()
{
    int fd = open("/etc/filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

} // namespace

TEST(AccountMigrationFaults, FullDiskFailsTheStepAndKeepsEveryFileWhole)
{
    RunPrivate(kDirs, [] {
        ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        for (const auto &s : kSteps) {
            fs::remove("/etc/filler");
            SeedForFaults();
            ASSERT_EQ(s.run(), 0) << s.name;
            auto after = Snapshot();
            SeedForFaults();
            auto before = Snapshot();

            FillEtc();
            EXPECT_EQ(s.run(), -1) << s.name;
            ExpectOldOrNew(s, before, after, "full disk");
        }
    });
}

// Older builds have no user settings file. The step creates it, and when it fails no empty
// file stays behind in its place.
TEST(AccountMigrationFaults, UserSettingsFileThatWasNotThereStaysAbsentOnFailure)
{
    RunPrivate(kDirs, [] {
        ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        SeedForFaults();
        fs::remove("/etc/quoruser.conf");
        ASSERT_EQ(CreateUserConfFile(), 0);
        EXPECT_EQ(Snapshot()["/etc/quoruser.conf"], "alice:3:\n");

        SeedForFaults();
        fs::remove("/etc/quoruser.conf");
        FillEtc();
        EXPECT_EQ(CreateUserConfFile(), -1);
        EXPECT_FALSE(fs::exists("/etc/quoruser.conf"));
    });
}

TEST(AccountMigrationFaults, UnreadableInputFailsTheStepAndKeepsEveryFileWhole)
{
    RunPrivate(kDirs, [] {
        DropFileOverride();
        if (::testing::Test::HasFatalFailure())
            return;
        for (const auto &s : kSteps) {
            SeedForFaults();
            ASSERT_EQ(s.run(), 0) << s.name;
            auto after = Snapshot();
            for (const auto &input : s.inputs) {
                SeedForFaults();
                auto before = Snapshot();
                const mode_t mode = ModeOf(input);
                ASSERT_EQ(chmod(input.c_str(), 0), 0);
                EXPECT_EQ(s.run(), -1) << s.name << " with " << input << " unreadable";
                ASSERT_EQ(chmod(input.c_str(), mode), 0);
                ExpectOldOrNew(s, before, after, input + " unreadable");
            }
        }
    });
}

// ---- In the configuration update ------------------------------------------------------------

// The FTP accounts count by their own result; the later account steps only log their failures,
// but an account file they cannot change fails the configuration update all the same, so the
// run puts the old settings back instead of ending with half of them migrated.
TEST(AccountMigrationFaults, AnAccountFileThatCannotBeChangedFailsTheConfigurationUpdate)
{
    RunPrivate(kDirs, [] {
        SeedForFaults();
        gblRewritePasswdHome = gblCreateUserConfigFile = gblCreateMailUsers = 1;
        EXPECT_EQ(UPDTUpdateConfig(), 0);
        SeedForFaults();
        chmod("/etc/passwd", 0);
        DropFileOverride();
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(UPDTUpdateConfig(), -1);
        gblRewritePasswdHome = gblCreateUserConfigFile = gblCreateMailUsers = 0;
        gblAddFtpAccount = 1;
        EXPECT_EQ(UPDTUpdateConfig(), -1);
    });
}
