// The backup, share, FTP and network migrations on a unit's own files (private namespace):
// what each file holds after the step, that a second run changes nothing, and that a step that
// cannot finish leaves the old settings in place.
#include "updater/migrate/migrate.h"
#include "updater/migrate/update_config_internal.h"

#include <quor/autoblock.h>
#include <quor/backup.h>
#include <quor/bdb.h>
#include <quor/crontab.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/ftp.h>
#include <quor/net.h>
#include <quor/share.h>
#include <quor/user.h>

#include "appliance/svc_support.h"
#include "autoblock/autoblock_entry.h"
#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace svc = quor::test::svc;
using quor::test::RunPrivate;

// One address the auto-block list refuses, as a full or broken list would: the conversion
// must then keep every host in the access file.
namespace {
// nullptr refuses nothing. Each auto-block case sets it only around its first conversion call and
// clears it right after, so the second run and every later case parse all addresses.
const char *gRefusedAddress = nullptr;
} // namespace

// The list's parser, standing in: the refused address is not one; the others are read by
// the C library's looser parser, which takes every address these tests give.
extern "C" int inet_pton(int af, const char *cp, void *dst) noexcept
{
    // Only AF_INET text becomes an address. Another family, the refused address, or text that
    // inet_aton rejects all yield 0, the value inet_pton returns for text that is not an address.
    struct in_addr a;
    if (af != AF_INET || (gRefusedAddress && std::strcmp(cp, gRefusedAddress) == 0) || inet_aton(cp, &a) == 0)
        return 0;
    // dst receives the four bytes of an in_addr in network order, as inet_aton left them, so a
    // caller must pass room for an in_addr.
    std::memcpy(dst, &a, sizeof a);
    return 1;
}

namespace {

// The settings file that Key reads and that the auto-block and USB backup cases seed and check.
constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
// Directories handed to RunPrivate by most tests here; the bonding cases pass their own pair
// instead.
const std::vector<std::string> kDirs = {"/etc", "/etc.defaults", "/var", "/usr/quor"};

// Parent directories are made first so a path under a freshly private directory can be seeded. The
// mode is set afterwards with chmod, so it holds whatever mode svc::write created the file with.
void Write(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    fs::create_directories(fs::path(path).parent_path());
    svc::write(path, text);
    chmod(path.c_str(), mode);
}

// Names of the files of a directory, to see that no temporary file was left behind.
std::set<std::string> Names(const std::string &dir)
{
    // Only file names, not paths, are collected, and only one level deep, so a result compares
    // directly with sets such as {"smb.conf"}.
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename());
    return names;
}

std::string Key(const char *key)
{
    char value[256] = {};
    // A return of zero or less, as for a missing key, becomes "(absent)"; for example, once the
    // FTP conversion removes ftpipautodeny, the cases expect "(absent)" here.
    return SLIBFileGetKeyValue(kQuorInfo, key, value, sizeof value, 0) > 0 ? value : "(absent)";
}

// Exit status of a program run by argument vector, its output discarded.
int RunQuiet(const std::vector<std::string> &argv)
{
    // The child sends stdout and stderr to /dev/null and execs the program found on PATH. If exec
    // fails it exits with 127, so a missing program reads as a nonzero status, which the testparm
    // probe uses to skip.
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the atexit handlers and stream flushes that belong to the parent test
        // process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal counts as -1, never as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- FTP write-only flag ----

const std::string kGlobal = "[global]\n\tworkgroup = QUORGROUP\n\tsecurity = user\n";

// The account files the share database reads beside the share sections.
void SeedAccounts()
{
    // Two accounts, root and admin, with the shadow file at 0640 and the Samba password file at
    // 0600; the group shadow and group description files exist but are empty.
    Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"
                         "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n");
    Write("/etc/shadow", "root:*:19000:0:99999:7:::\nadmin:*:19000:0:99999:7:::\n", 0640);
    Write("/etc/gshadow", "");
    Write("/etc/quoruser.conf", "#$_@UID__INDEX@_$1024$\nadmin:31:\n");
    Write(QUOR_SMBPASSWD_FILE, "", 0600);
    Write("/etc/group", "#$_@GID__INDEX@_$65536$\nroot:x:0:\nusers:x:100:\n");
    Write("/etc/group_desc", "");
}

// A unit with the ordinary shares a, b and c and a USB share.
void SeedShares()
{
    SeedAccounts();
    // The sections are written out of order, c before a and b, with the USB share among them. The
    // USB backup test expects the share list "a,b,c" for a unit that listed no shares, so only the
    // ordinary shares count, and in sorted order.
    std::string smb = kGlobal;
    for (const char *name : {"c", "usbshare1", "a", "b"})
        smb += std::string("[") + name + "]\n\tpath = /volume1/" + name + "\n\tguest ok = yes\n\twriteable = no\n";
    Write(QUOR_SHARE_CONF_FILE, smb);
}

// The FTP bits of a share as the share database reads them; -1 when it is not there.
int FtpDisableBits(const char *name)
{
    // Returns -1 both when the live database cannot be opened and when no share of that name is
    // found.
    PShareDb db = QUORShareDBOpenLive();
    if (!db)
        return -1;
    QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_FIRST);
    PShareRecord p = nullptr;
    int bits = -1;
    // The loop stops at the first matching name. p is handed back to every cursor call and freed
    // only once, after the loop.
    while (bits < 0 && QUORShareDBCursorGet(db, &p) == 0)
        if (std::strcmp(p->szName, name) == 0)
            bits = p->ftpDisable;
    std::free(p);
    QUORShareDBClose(db);
    return bits;
}

TEST(FtpWriteOnly, ConvertsTheOptionAndKeepsEveryOtherByte)
{
    RunPrivate(kDirs, [] {
        const std::string three = "\tftp disable list=yes\n\tftp disable modify=yes\n\tftp disable download=yes\n";
        const struct {
            const char *what;
            std::string before, after;
        } cases[] = {
            {"yes: three options in its place",
             kGlobal + "[docs]\n\tpath = /volume1/docs\n\tftp write only = yes\n\twriteable = yes\n",
             kGlobal + "[docs]\n\tpath = /volume1/docs\n" + three + "\twriteable = yes\n"},
            {"no: the line goes", kGlobal + "[docs]\n\tpath=/volume1/docs\n\tftp write only=no\n",
             kGlobal + "[docs]\n\tpath=/volume1/docs\n"},
            {"last line without its end", kGlobal + "[a]\n\tpath=/volume1/a\n\tftp write only=yes",
             kGlobal + "[a]\n\tpath=/volume1/a\n" + three},
            // Samba reads names and boolean values in any case, and names without their blanks.
            {"capital Yes", kGlobal + "[c]\n\tftp write only = Yes\n", kGlobal + "[c]\n" + three},
            {"name in capitals", kGlobal + "[c]\n  FTP Write Only = yes\n", kGlobal + "[c]\n" + three},
            {"Samba's other true words", kGlobal + "[c]\n\tftpwriteonly=TRUE\n[d]\n\tFtp Write only = on\n",
             kGlobal + "[c]\n" + three + "[d]\n" + three},
            {"false words and anything else", kGlobal + "[c]\n\tftp write only = No\n\tftp write only = yes please\n",
             kGlobal + "[c]\n"},
            // A comment or another option's value sets nothing, and stays as it is.
            {"commented out and mentioned", kGlobal + "[c]\n;\tftp write only = yes\n# FTP write only = yes\n"
                                                     "\tcomment = ftp write only yes\n[ftp write only = yes]\n",
             ""},
            {"nothing to convert, odd bytes and all",
             kGlobal + "[b]\r\n\tpath = /volume1/b  \n\n; ftp write\n\tcomment = \"x\"", ""},
        };
        for (const auto &c : cases) {
            Write(QUOR_SHARE_CONF_FILE, c.before, 0640);
            // Mode 0640 and group 25 are set so the checks below can see that the rewrite keeps
            // the file's mode and owning group rather than falling back to defaults.
            chown(QUOR_SHARE_CONF_FILE, 0, 25);
            // An empty after means the file must stay byte for byte, as it must for commented-out
            // or quoted mentions of the option.
            const std::string after = c.after.empty() ? c.before : c.after;
            EXPECT_EQ(ConvertFTPWriteOnlyFlag(), 0) << c.what;
            EXPECT_EQ(svc::read(QUOR_SHARE_CONF_FILE), after) << c.what;
            // A second run must find nothing left to convert, so the three options it wrote are
            // not taken for the old one.
            EXPECT_EQ(ConvertFTPWriteOnlyFlag(), 0) << c.what;
            EXPECT_EQ(svc::read(QUOR_SHARE_CONF_FILE), after) << c.what << ": a second run changed it";
            struct stat st {};
            ASSERT_EQ(stat(QUOR_SHARE_CONF_FILE, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
            EXPECT_EQ(st.st_gid, 25u) << c.what;
            // Only smb.conf may remain in the share file's directory after both runs, so no
            // temporary copy is left behind.
            EXPECT_EQ(Names("/usr/quor/etc"), std::set<std::string>{"smb.conf"}) << c.what;
        }

        unlink(QUOR_SHARE_CONF_FILE);
        // A missing share file is a failure, not an empty configuration.
        EXPECT_EQ(ConvertFTPWriteOnlyFlag(), -1);
        EXPECT_FALSE(svc::exists(QUOR_SHARE_CONF_FILE)) << "no file is made up";
    });
}

TEST(FtpWriteOnly, ResultPassesTestparm)
{
    // The probe runs before RunPrivate, so a host without testparm skips the test without building
    // a private namespace.
    if (RunQuiet({"testparm", "--version"}) != 0)
        GTEST_SKIP() << "Samba's testparm is not installed";
    RunPrivate(kDirs, [] {
        Write(QUOR_SHARE_CONF_FILE, kGlobal + "[docs]\n\tcomment = \"Team files\"\n\tpath = /volume1/docs\n"
                                              "\tftp write only = yes\n\tguest ok = no\n\twriteable = yes\n"
                                              "[public]\n\tpath = /volume1/public\n\tftp write only = no\n"
                                              "\tguest ok = yes\n");
        ASSERT_EQ(ConvertFTPWriteOnlyFlag(), 0);
        fs::create_directories("/var/lib/samba");
        fs::create_directories("/var/cache/samba");
        // testparm -s reads the converted file without prompting and must exit 0; on failure the
        // file's text is printed.
        EXPECT_EQ(RunQuiet({"testparm", "-s", QUOR_SHARE_CONF_FILE}), 0) << svc::read(QUOR_SHARE_CONF_FILE);

        // The share database reads the three options back as the FTP bits.
        SeedAccounts();
        // docs had the option set to yes, so all three bits are read back. public had it set to
        // no, which converts to no options at all and reads back as 0.
        EXPECT_EQ(FtpDisableBits("docs"),
                  QUOR_SHARE_FTP_DISABLE_LIST | QUOR_SHARE_FTP_DISABLE_MODIFY | QUOR_SHARE_FTP_DISABLE_DOWNLOAD);
        EXPECT_EQ(FtpDisableBits("public"), 0);
    });
}

// A full disk in the middle of the copy leaves the whole old file and no temporary file.
TEST(FtpWriteOnly, FullDiskLeavesTheOldFile)
{
    RunPrivate(kDirs, [] {
        fs::create_directories("/usr/quor/etc");
        // A 12k tmpfs is mounted over the share directory. The 7000-byte original fits, but each
        // section's 22-byte option line becomes 72 bytes of three options. About 150 sections
        // therefore grow by roughly 7500 bytes, and the converted text cannot be written in full.
        ASSERT_EQ(mount("tmpfs", "/usr/quor/etc", "tmpfs", 0, "size=12k"), 0) << std::strerror(errno);
        std::string before = kGlobal;
        for (int i = 0; before.size() < 7000; ++i)
            before += "[s" + std::to_string(i) + "]\n\tpath = /volume1/s\n\tftp write only = yes\n";
        Write(QUOR_SHARE_CONF_FILE, before);
        // A short read here would mean the small mount had cut the original itself, and the rest
        // of the test would prove nothing.
        ASSERT_EQ(svc::read(QUOR_SHARE_CONF_FILE), before) << "the fixture must fit";
        EXPECT_EQ(ConvertFTPWriteOnlyFlag(), -1);
        EXPECT_EQ(svc::read(QUOR_SHARE_CONF_FILE), before);
        EXPECT_EQ(Names("/usr/quor/etc"), std::set<std::string>{"smb.conf"});
    });
}

// ---- FTP-blocked hosts to the auto-block list ----

std::vector<std::string> Blocked()
{
    // Reads the list file as 8-byte records; trailing bytes short of a full record are ignored.
    // Each decoded address is turned into dotted text and copied into the vector before the next
    // inet_ntoa call reuses its buffer.
    std::vector<std::string> out;
    const std::string bytes = svc::read(QUOR_AUTOBLOCK_FILE);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        AutoBlockEntry e = quor::autoblock::Decode(reinterpret_cast<const unsigned char *>(bytes.data()) + i);
        struct in_addr a;
        a.s_addr = e.addr;
        out.push_back(inet_ntoa(a));
    }
    return out;
}

TEST(FtpBlockedHosts, MoveToTheAutoBlockList)
{
    const std::string kept = "# hosts refused\nALL: LOCAL\nin.ftpd: 127.0.0.1\nsshd: 10.0.0.255\n";
    // Two FTP rules to move, one with blanks around its colon and a trailing deny field; both must
    // end up in the list and leave the access file.
    const std::string blocked = "in.ftpd: 192.168.1.20\nin.ftpd : 10.1.2.3 : deny\n";
    const struct {
        const char *what;
        std::string hostsDeny, autoDeny;
        // The address the test's inet_pton rejects for this case. When one host cannot be added,
        // the access file keeps every line, the other host is still listed and the result is still
        // 0.
        const char *refused;
        int result;
        std::vector<std::string> list; // in the auto-block list afterwards
        // attempts is the autoblock_attempts key afterwards and autoDenyAfter the ftpipautodeny
        // key, with "(absent)" meaning the key is gone. With blocking on, the step sets attempts
        // to 5 and drops the old key; with nothing blocked, even an upper-case YES is left
        // untouched.
        std::string hostsDenyAfter, attempts, autoDenyAfter;
    } cases[] = {
        {"automatic blocking on",
         kept + blocked,
         "yes",
         nullptr,
         0,
         {"10.1.2.3", "192.168.1.20"},
         kept,
         "5",
         "(absent)"},
        {"automatic blocking off",
         blocked + kept,
         "no",
         nullptr,
         0,
         {"10.1.2.3", "192.168.1.20"},
         kept,
         "(absent)",
         "(absent)"},
        {"nothing blocked", kept, "YES", nullptr, 0, {}, kept, "(absent)", "YES"},
        {"one host refused", kept + blocked, "yes", "192.168.1.20", 0, {"10.1.2.3"}, kept + blocked, "5", "(absent)"},
    };
    for (const auto &c : cases) {
        // Each case gets its own private namespace, so files from one case cannot reach the next.
        RunPrivate(kDirs, [&] {
            fs::create_directories("/var/log");
            Write(kQuorInfo, "unique=\"test\"\nftpipautodeny=\"" + c.autoDeny + "\"\n");
            Write(QUOR_HOSTS_DENY, c.hostsDeny);
            gRefusedAddress = c.refused;
            EXPECT_EQ(AutoBlockConvertFTPBlockIP(), c.result) << c.what;
            gRefusedAddress = nullptr;
            std::vector<std::string> list = Blocked();
            // Sorted because only the set of listed addresses is checked, not their order in the
            // file.
            std::sort(list.begin(), list.end());
            EXPECT_EQ(list, c.list) << c.what;
            EXPECT_EQ(svc::read(QUOR_HOSTS_DENY), c.hostsDenyAfter) << c.what;
            EXPECT_EQ(Key("autoblock_attempts"), c.attempts) << c.what;
            EXPECT_EQ(Key("ftpipautodeny"), c.autoDenyAfter) << c.what;
            // Only when the step switched blocking on is the stored configuration read back and
            // compared field by field.
            if (c.attempts == "5") {
                AutoBlockConf conf{};
                ASSERT_EQ(QUORAutoBlockConfGet(&conf), 0);
                EXPECT_EQ(conf.attempts, 5);
                EXPECT_EQ(conf.attemptMin, 10);
                EXPECT_EQ(conf.expireDay, 0);
                EXPECT_EQ(conf.notify, 0);
            }
            // A second run finds nothing more to move (or moves what is left, the same way).
            const std::string hostsDeny = svc::read(QUOR_HOSTS_DENY);
            EXPECT_EQ(AutoBlockConvertFTPBlockIP(), 0) << c.what;
            // With a refused address the second run can parse that address and move it, so the
            // access file may change. Only the other cases must keep it byte for byte.
            if (!c.refused) {
                EXPECT_EQ(svc::read(QUOR_HOSTS_DENY), hostsDeny) << c.what;
            }
            // No temporary copy of the access file may remain in /etc after either run.
            EXPECT_EQ(Names("/etc").count("hosts.deny.tmp"), 0u);
        });
    }
    RunPrivate(kDirs, [] {
        Write(kQuorInfo, "ftpipautodeny=\"yes\"\n");
        // Without an access file the step fails and leaves ftpipautodeny as it was.
        EXPECT_EQ(AutoBlockConvertFTPBlockIP(), -1) << "no access file";
        EXPECT_EQ(Key("ftpipautodeny"), "yes");
    });
}

// ---- Adaptive load balancing to active-backup ----

const std::string kNetScripts = "/etc/sysconfig/network-scripts/";

// Only a bond in balance-alb mode is rewritten. Other modes and a unit without bond0 return 0 with
// every file unchanged, and a bond of a single member fails with -1, also with every file
// unchanged.
TEST(RemoveALB, OnlyAnAdaptiveBondChangesMode)
{
    const struct {
        const char *what;
        const char *slaves; // nullptr: no bond0 at all
        const char *mode;
        int result;
        bool changed;
    } cases[] = {
        {"adaptive load balancing", "eth0 eth1\n", "balance-alb 6\n", 0, true},
        {"802.3ad", "eth0 eth1\n", "802.3ad 4\n", 0, false},
        {"active-backup already", "eth1 eth0\n", "active-backup 1\n", 0, false},
        {"no bond", nullptr, nullptr, 0, false},
        {"a bond of one member cannot be set up", "eth0\n", "balance-alb 6\n", -1, false},
    };
    for (const auto &c : cases) {
        // The bonding sysfs files are written as plain files, so /sys/class/net is made private
        // along with /etc.
        RunPrivate({"/etc", "/sys/class/net"}, [&] {
            const std::string journal = "/tmp/rc.network.journal";
            // A network script that appends its first argument to the journal, so a restart shows
            // as the lines stop then start, and a script that never ran leaves no journal.
            Write("/etc/rc.network", "#!/bin/sh\necho \"$1\" >> " + journal + "\n", 0755);
            const std::string eth0 = "DEVICE=eth0\nBOOTPROTO=static\nIPADDR=192.168.1.5\nNETMASK=255.255.255.0\n";
            const std::string eth1 = "DEVICE=eth1\nBOOTPROTO=dhcp\n";
            const std::string bond =
                "DEVICE=bond0\nBOOTPROTO=static\nIPADDR=192.168.1.5\nNETMASK=255.255.255.0\nONBOOT=yes\n"
                "USERCTL=no\nBONDING_OPTS=\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"\n";
            const std::string slave0 = "DEVICE=eth0\nBOOTPROTO=none\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n";
            const std::string slave1 = "DEVICE=eth1\nBOOTPROTO=none\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n";
            // With a bond, both members are configured as its slaves. Without one, eth0 and eth1
            // carry their own addresses, and neither a bond0 sysfs directory nor an ifcfg-bond0
            // file exists.
            if (c.slaves) {
                Write("/sys/class/net/bond0/bonding/slaves", c.slaves);
                Write("/sys/class/net/bond0/bonding/mode", c.mode);
                Write(kNetScripts + "ifcfg-bond0", bond);
                Write(kNetScripts + "ifcfg-eth0", slave0);
                Write(kNetScripts + "ifcfg-eth1", slave1);
            } else {
                Write(kNetScripts + "ifcfg-eth0", eth0);
                Write(kNetScripts + "ifcfg-eth1", eth1);
            }
            const std::set<std::string> before = Names(kNetScripts);
            const std::string bondBefore = svc::read(kNetScripts + "ifcfg-bond0");

            // The set of ifcfg files must be identical afterwards: the mode change rewrites
            // ifcfg-bond0 in place and adds or leaves no file.
            EXPECT_EQ(RemoveALB(), c.result) << c.what;
            EXPECT_EQ(Names(kNetScripts), before) << c.what << ": no file added or left behind";
            if (c.changed) {
                // Only the mode word changes to active-backup, and primary=eth0 comes last;
                // use_carrier, miimon and updelay keep their order.
                EXPECT_NE(svc::read(kNetScripts + "ifcfg-bond0")
                              .find("\nBONDING_OPTS=\"mode=active-backup use_carrier=0 miimon=100 updelay=100 "
                                    "primary=eth0\"\n"),
                          std::string::npos);
                char value[64] = {};
                SLIBFileGetKeyValue((kNetScripts + "ifcfg-bond0").c_str(), "IPADDR", value, sizeof value, 0);
                EXPECT_STREQ(value, "192.168.1.5") << "the bond keeps its address";
                for (const char *member : {"ifcfg-eth0", "ifcfg-eth1"}) {
                    SLIBFileGetKeyValue((kNetScripts + member).c_str(), "MASTER", value, sizeof value, 0);
                    EXPECT_STREQ(value, "bond0") << member;
                }
                // The network script ran exactly twice, stop before start.
                EXPECT_EQ(svc::read(journal), "stop\nstart\n");
            } else {
                // Unchanged cases, the single-member failure included, keep both config files byte
                // for byte.
                EXPECT_EQ(svc::read(kNetScripts + "ifcfg-bond0"), bondBefore) << c.what;
                EXPECT_EQ(svc::read(kNetScripts + "ifcfg-eth0"), c.slaves ? slave0 : eth0) << c.what;
                EXPECT_FALSE(svc::exists(journal)) << c.what << ": the network was not restarted";
            }
        });
    }
}

// ---- USB backup settings to a local backup set ----

// The host's account files, read before any private "/etc" replaces them.
const std::string kHostPasswd = svc::read("/etc/passwd"), kHostGroup = svc::read("/etc/group");

// Debian's cron checks a crontab's time fields without installing it ("crontab -n"); it needs
// to know "root" in the unit's accounts.
bool CronAccepts(const std::string &path)
{
    // The unit's own account files are saved and the host's copied over them for the check, then
    // put back so later checks see the unit's files again. ok is computed before the restore, so a
    // failing check still restores them.
    const std::string passwd = svc::read("/etc/passwd"), group = svc::read("/etc/group");
    svc::write("/etc/passwd", kHostPasswd);
    svc::write("/etc/group", kHostGroup);
    fs::create_directories("/var/spool/cron/crontabs");
    const bool ok = RunQuiet({"/usr/bin/crontab", "-n", path}) == 0;
    svc::write("/etc/passwd", passwd);
    svc::write("/etc/group", group);
    return ok;
}

// A job unrelated to USB backup. Every expected crontab starts with it unchanged, so the
// conversion must touch only the backup job.
const std::string kCrontabHead = "# system jobs\n0\t2\t*\t*\t*\troot\t/usr/quor/bin/quorlogrotate\n";
// The set's name is quoted as one argument. The schedule lookup below uses this whole text, while
// its stored command must be the program path alone.
const char *kNewCommand = "/usr/quor/bin/quorlocalbkp -a \"MyBackupSet\"";

// Declaration order matters: members initialise in that order, and count's initialiser fills sets.
// With the two swapped, the default nullptr would overwrite the filled pointer.
struct LocalSets {
    void **sets = nullptr;
    int count = QUORBackupConfGetAll(BACKUP_TYPE_LOCALBKP, &sets);
    // The array is freed with the count the read returned. operator[] does no range check, so i
    // must be below count.
    ~LocalSets() { QUORLocalBkpConfArrayFree(sets, count); }
    const LocalBkpSet &operator[](int i) const { return *static_cast<const LocalBkpSet *>(sets[i]); }
};

TEST(UsbBackup, BecomesTheLocalSetMyBackupSet)
{
    // Default keys for the schedule cases: one listed share, an empty id and an empty result. The
    // set's share list is then "a" and its date fields stay empty.
    const std::string kKeys = "usbbkpshares=\"a\"\nusbbkpid=\"\"\nusbbkpresult=\"\"\n";
    const struct {
        const char *what;
        std::string maxShares, keys, crontabJob;
        // lastTime comes from destId: "20080315142530-0011" gives "2008/03/15 14:25", and the
        // short id "2009" gives "2009/00/00 00:00", with the missing digits read as zeros.
        std::string shares, destId, lastTime, lastResult;
        std::string crontabAfter; // the crontab's job lines after the head
        // keysKept marks a job whose minutes, days of month or uneven hours the new schedule
        // cannot express. Both the crontab and the settings file must then stay as they were,
        // while the set is still written.
        bool keysKept = false;
    } cases[] = {
        {"listed shares and a weekly job", "256",
         "usbbkpshares=\"a,b\"\nusbbkpid=\"20080315142530-0011\"\nusbbkpresult=\"done\"\n",
         "30\t3\t*\t*\t1,3,5\troot\t/usr/quor/bin/quorusbbkp\n", "a,b", "20080315142530-0011", "2008/03/15 14:25",
         "done", std::string("30\t3\t*\t*\t1,3,5\troot\t") + kNewCommand + "\n"},
        {"every ordinary share, no job", "256", "usbbkpid=\"\"\n", "", "a,b,c", "", "", "", ""},
        {"a list longer than the share limit allows", "1",
         "usbbkpshares=\"" + std::string(600, 's') + "\"\nusbbkpid=\"2009\"\n",
         "0\t8-20/4\t*\t*\t*\troot\t/usr/quor/bin/quorusbbkp\n", std::string(600, 's'), "2009", "2009/00/00 00:00", "",
         std::string("0\t8-20/4\t*\t*\t*\troot\t") + kNewCommand + "\n"},
        // Jobs as hand-edited units have them: read as cron runs them, written in the record's form.
        {"weekdays as a range", "256", kKeys, "0 2 * * 1-5 root /usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         std::string("0\t2\t*\t*\t1,2,3,4,5\troot\t") + kNewCommand + "\n"},
        {"weekdays by name", "256", kKeys, "15 23 * * mon,wed root /usr/quor/bin/quorusbbkp >/dev/null 2>&1\n", "a", "",
         "", "", std::string("15\t23\t*\t*\t1,3\troot\t") + kNewCommand + "\n"},
        {"every hour", "256", kKeys, "0\t*\t*\t*\t*\troot\t/usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         std::string("0\t0-23/1\t*\t*\t*\troot\t") + kNewCommand + "\n"},
        {"Sunday as 7", "256", kKeys, "0\t1\t*\t*\t7\troot\t/usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         std::string("0\t1\t*\t*\t0\troot\t") + kNewCommand + "\n"},
        {"hours as a step", "256", kKeys, "0 */15 * * * root /usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         std::string("0\t0-15/15\t*\t*\t*\troot\t") + kNewCommand + "\n"},
        {"hours as a list", "256", kKeys, "0 2,14 * * * root /usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         std::string("0\t2-14/12\t*\t*\t*\troot\t") + kNewCommand + "\n"},
        {"hours as a range", "256", kKeys, "0 1-5 * * * root /usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         std::string("0\t1-5/1\t*\t*\t*\troot\t") + kNewCommand + "\n"},
        // Runs the new job's days and hours cannot say: the old job and its keys stay as they were.
        {"every quarter of an hour", "256", kKeys, "*/15 2 * * * root /usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         "*/15 2 * * * root /usr/quor/bin/quorusbbkp\n", true},
        {"on the first of the month", "256", kKeys, "0 2 1 * * root /usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         "0 2 1 * * root /usr/quor/bin/quorusbbkp\n", true},
        {"hours not evenly spaced", "256", kKeys, "0 1,2,5 * * * root /usr/quor/bin/quorusbbkp\n", "a", "", "", "",
         "0 1,2,5 * * * root /usr/quor/bin/quorusbbkp\n", true},
    };
    for (const auto &c : cases) {
        RunPrivate(kDirs, [&] {
            SeedShares();
            Write("/etc.defaults/quorinfo.conf", "maxshares=\"" + c.maxShares + "\"\n");
            const std::string info = "hostname=\"unit\"\n" + c.keys + "runsamba=\"yes\"\n";
            Write(kQuorInfo, info);
            Write(QUOR_CRONTAB, kCrontabHead + c.crontabJob);
            QUORSCHEDULE old{};
            // The old job's schedule is read before the conversion and compared field by field
            // afterwards. Its return is not checked because only the cases with the new command
            // compare against it.
            QUORScheduleGet("/usr/quor/bin/quorusbbkp", &old);

            // The return value is not checked; each outcome is judged by the set, the settings
            // file and the crontab.
            ConvertUSBBackupToLocalBackup();

            LocalSets sets;
            // Exactly one set is written in every case, including those whose job stays
            // unconverted.
            ASSERT_EQ(sets.count, 1) << c.what;
            const LocalBkpSet &s = sets[0];
            EXPECT_STREQ(s.szName, "MyBackupSet");
            EXPECT_EQ(s.destType, LOCALBKP_DEST_USBBKP);
            EXPECT_EQ(s.incrBkp, 0);
            EXPECT_STREQ(s.szDestShare, "usbbackup");
            EXPECT_STREQ(s.szApps, "");
            EXPECT_EQ(s.szShares, c.shares) << c.what;
            EXPECT_EQ(s.szDestId, c.destId) << c.what;
            EXPECT_EQ(s.szLastBkpTime, c.lastTime) << c.what;
            EXPECT_EQ(s.szLastBkpResult, c.lastResult) << c.what;

            // Unless the job was kept, every USB backup key goes, and the other keys stay in their
            // order.
            EXPECT_EQ(svc::read(kQuorInfo), c.keysKept ? info : "hostname=\"unit\"\nrunsamba=\"yes\"\n") << c.what;
            EXPECT_EQ(svc::read(QUOR_CRONTAB), kCrontabHead + c.crontabAfter) << c.what;
            if (c.crontabAfter.find(kNewCommand) != std::string::npos) {
                QUORSCHEDULE now{};
                ASSERT_EQ(QUORScheduleGet(kNewCommand, &now), 1) << c.what;
                EXPECT_STREQ(now.command, "/usr/quor/bin/quorlocalbkp");
                EXPECT_EQ(now.weekdays, old.weekdays);
                EXPECT_EQ(now.firstHour, old.firstHour);
                EXPECT_EQ(now.lastHour, old.lastHour);
                EXPECT_EQ(now.hourStep, old.hourStep);
                EXPECT_EQ(now.minute, old.minute);
                EXPECT_EQ(now.runsPerDay, old.runsPerDay);
                // crontab -n must also accept the rewritten file, catching any field cron would
                // refuse.
                EXPECT_TRUE(CronAccepts(QUOR_CRONTAB)) << svc::read(QUOR_CRONTAB);
            }

            // The set file marks the conversion as done: a second run leaves everything.
            const std::string set = svc::read(QUOR_LOCALBKP_CONF), crontab = svc::read(QUOR_CRONTAB);
            // A new usbbkpshares value gives a second run something it would convert. The set, the
            // crontab and even this key must still stay as they are.
            Write(kQuorInfo, "usbbkpshares=\"x\"\n");
            ConvertUSBBackupToLocalBackup();
            EXPECT_EQ(svc::read(QUOR_LOCALBKP_CONF), set);
            EXPECT_EQ(svc::read(QUOR_CRONTAB), crontab);
            EXPECT_EQ(svc::read(kQuorInfo), "usbbkpshares=\"x\"\n");
        });
    }
}

// A crontab that cannot be read leaves the old job and its keys; the set is still written.
TEST(UsbBackup, UnreadableCrontabKeepsTheOldKeys)
{
    RunPrivate(kDirs, [] {
        SeedShares();
        Write("/etc.defaults/quorinfo.conf", "maxshares=\"256\"\n");
        const std::string info = "usbbkpshares=\"a\"\nusbbkpid=\"20080315142530-1\"\nusbbkpresult=\"ok\"\n";
        Write(kQuorInfo, info);
        // Making the crontab path a directory is what makes it unreadable here.
        ASSERT_EQ(mkdir(QUOR_CRONTAB, 0755), 0);
        ConvertUSBBackupToLocalBackup();
        EXPECT_EQ(LocalSets().count, 1);
        EXPECT_EQ(svc::read(kQuorInfo), info);
    });
}

// When the set cannot be written, the old keys and the old job are all the unit has.
TEST(UsbBackup, UnwritableSetKeepsTheOldSettings)
{
    RunPrivate(kDirs, [] {
        SeedShares();
        Write("/etc.defaults/quorinfo.conf", "maxshares=\"256\"\n");
        const std::string info = "usbbkpshares=\"a\"\nusbbkpid=\"20080315142530-1\"\nusbbkpresult=\"ok\"\n";
        const std::string crontab = kCrontabHead + "0\t1\t*\t*\t*\troot\t/usr/quor/bin/quorusbbkp\n";
        Write(kQuorInfo, info);
        Write(QUOR_CRONTAB, crontab);
        // /etc is remounted read-only, so the set file cannot be created, and neither the settings
        // file nor the crontab may change.
        ASSERT_EQ(mount(nullptr, "/etc", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
        ConvertUSBBackupToLocalBackup();
        EXPECT_FALSE(svc::exists(QUOR_LOCALBKP_CONF));
        EXPECT_EQ(svc::read(kQuorInfo), info);
        EXPECT_EQ(svc::read(QUOR_CRONTAB), crontab);
    });
}

// ---- Network backup sets list their share ----

TEST(NetBackupSets, EachSetBacksUpTheShareOfItsName)
{
    RunPrivate(kDirs, [] {
        // docs has no share list and photo lists "photo,old". After the conversion each set lists
        // only the share of its own name, and keys the record does not know, such as custom, stay
        // in the file.
        Write(QUOR_NETBKP_CONF, "[docs]\n\tbkp_server=\"nas2\"\n\tbkp_ip=\"192.168.1.9\"\n\tcustom=\"kept\"\n"
                                "\tlast_bkp_status=\"-1\"\n"
                                "[photo]\n\tbkp_shares=\"photo,old\"\n\tssh=\"1\"\n\tserver_type=\"2\"\n");
        ConvertNetBackupSets();
        const std::string once = svc::read(QUOR_NETBKP_CONF);
        ConvertNetBackupSets();
        EXPECT_EQ(svc::read(QUOR_NETBKP_CONF), once) << "a second run changed it";

        void **sets = nullptr;
        int count = QUORBackupConfGetAll(BACKUP_TYPE_NETBKP, &sets);
        ASSERT_EQ(count, 2);
        // Sets come back in the order of their sections in the file, docs first.
        const auto *docs = static_cast<const NetBkpSet *>(sets[0]);
        const auto *photo = static_cast<const NetBkpSet *>(sets[1]);
        EXPECT_STREQ(docs->szName, "docs");
        EXPECT_STREQ(docs->szShares, "docs");
        EXPECT_STREQ(docs->szServer, "nas2");
        EXPECT_STREQ(docs->szServerIP, "192.168.1.9");
        EXPECT_EQ(docs->lastBkpStatus, -1);
        EXPECT_STREQ(photo->szShares, "photo");
        EXPECT_EQ(photo->ssh, 1);
        EXPECT_EQ(photo->serverType, 2);
        // The array is freed before the text checks, which use only the copy read earlier.
        QUORNetBkpConfArrayFree(sets, count);
        EXPECT_NE(once.find("\tcustom=\"kept\"\n"), std::string::npos) << "keys the record does not know stay";
        // Only the backup set file may remain in /etc, so neither run leaves a temporary file.
        EXPECT_EQ(Names("/etc"), std::set<std::string>{"quornetbkp.conf"});
    });
}

} // namespace
