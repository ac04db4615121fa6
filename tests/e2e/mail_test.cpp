// The auto-block notification end to end in a simulated unit: the unit's own SMTP library
// ("/lib/libquorsmtp.so") talks to a real SMTP server (python3-aiosmtpd) that the test starts
// on the loopback of the unit's network namespace.
//
// This program is also the driver inside the unit: started there with QUOR_MAIL_UNIT_DRIVER
// set to the server's mode, it starts the server, blocks an address and waits for the mail
// (or for the failure event), then reports whether any process of its own was left.
#include <quor/autoblock.h>
#include <quor/mail.h>

#include "eventlog/eventlog_internal.h"
#include "support/event_log.h"
#include "support/sim_unit.h"
#include "support/smtp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using quor::test::SimRun;
using quor::test::SimUnit;
using quor::test::SmtpMessage;
using quor::test::SmtpServer;

namespace {

constexpr char kUser[] = "mailer";
constexpr char kPassword[] = "s3cret pass";
constexpr char kScript[] = "/tmp/smtp_server.py";
constexpr char kOut[] = "/tmp/smtp-out";
// Codes compared with the event records' code field. kMailFailed ends the driver's wait in every
// mode except accept and auth, and it must be the second of two events on failure. kBlocked must
// be the first event of every run.
constexpr uint32_t kMailFailed = 0x11100800, kBlocked = 0x12A00003;

std::vector<quor::eventlog::Record> Events(const std::string &path)
{
    return quor::test::ReadEvents(path);
}

// Reads and parses the whole log on each call, so the driver's 50 ms poll rereads the file every
// time. Returns true at the first record carrying the code.
bool HasEvent(const std::string &path, uint32_t code)
{
    for (const auto &r : Events(path))
        if (r.code == code)
            return true;
    return false;
}

// Processes of this program other than this one (the mail worker is a fork of it).
int OwnOthers()
{
    // readlink writes no terminating NUL. The zeroed buffers and the size minus one keep both
    // strings terminated for strcmp. If this process's own link cannot be read, the result is -1.
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    int n = 0;
    DIR *d = opendir("/proc");
    // If /proc cannot be opened, the loop never runs and the count is 0. Entries whose names are
    // not numbers give atoi 0 and are skipped.
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        int pid = atoi(e->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        char exe[PATH_MAX] = {}, link[64];
        std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
        // A process whose link cannot be read, for example because it already exited, is not
        // counted.
        if (readlink(link, exe, sizeof exe - 1) > 0 && strcmp(exe, self) == 0)
            ++n;
    }
    if (d)
        closedir(d);
    return n;
}

// Runs inside the unit. It exits with 2 when the server fails to start, 3 when the block is
// refused, and 0 otherwise. Whether the mail went out is reported only through the done= and left=
// lines that the tests search for.
int Driver(const std::string &mode)
{
    // An address on eth0, so that the mail can list it.
    pid_t ip = fork();
    // The child becomes ip, or exits 127 if exec fails. The parent waits but does not look at the
    // status.
    if (ip == 0) {
        execl("/sbin/ip", "ip", "addr", "add", "10.7.0.5/24", "dev", "eth0", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(ip, &status, 0);
    SmtpServer server;
    // In "absent" mode no server is started, so nothing listens on port 2525 and only the failure
    // event can end the wait below.
    if (mode != "absent" && !server.Start(kScript, 2525, mode, kUser, kPassword, kOut)) {
        printf("server=%s\n", server.Error().c_str());
        return 2;
    }
    if (QUORAutoBlockIPAdd("192.0.2.7") != 0) {
        printf("add failed\n");
        return 3;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool done = false;
    // Waits at most 60 seconds. In accept and auth modes it waits until the server's output holds
    // a message, otherwise until the failure event is logged.
    while (!done && std::chrono::steady_clock::now() < end) {
        done = mode == "accept" || mode == "auth" ? !SmtpServer::ReadMessages(kOut).empty()
                                                  : HasEvent("/var/log/quorsys.log", kMailFailed);
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    printf("done=%d\n", done ? 1 : 0);
    // The worker exits right after the exchange; give it a moment, then count.
    int left = OwnOthers();
    // Up to 200 more checks, 50 ms apart, about 10 seconds. A result of -1 also ends the loop and
    // prints left=-1, which the tests reject.
    for (int i = 0; i < 200 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = OwnOthers();
    }
    printf("left=%d\n", left);
    // Needed because DriverEntry leaves through _exit, which does not flush stdio buffers. Without
    // it the done= and left= lines could be lost.
    fflush(stdout);
    return 0;
}

// Its constructor runs during static initialisation, before the test runner starts. When Run has
// set QUOR_MAIL_UNIT_DRIVER, the process does the driver's work and exits with its code, never
// reaching any test.
struct DriverEntry {
    DriverEntry()
    {
        if (const char *mode = getenv("QUOR_MAIL_UNIT_DRIVER"))
            _exit(Driver(mode));
    }
} gDriverEntry;

std::string Base64(const std::string &text)
{
    // Uses the build tree's copy of the library's own encoder to compute the expected subject. If
    // the library cannot be loaded, the result is "", and the subject check then fails.
    void *lib = dlopen(QUOR_BUILD_DIR "/smtp/libquorsmtp.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return "";
    auto encode = reinterpret_cast<SzBase64EncodeFunc>(dlsym(lib, "SzBase64Encode"));
    char *b = encode(text.data(), static_cast<int>(text.size()));
    std::string out = b ? b : "";
    // The caller owns the encoder's buffer and releases it here, before the library is unloaded.
    free(b);
    dlclose(lib);
    return out;
}

// Written as the unit's mail texts. The auth test expects the Subject line to become the header
// only, every %...% variable to be filled, and the "." line to stay in the body.
const char kTemplate[] = "[AutoBlockAdd]\n"
                         "Subject: Alert %CLIENT_IP% on %HOSTNAME%\n"
                         "%HOSTNAME% (%COMPANY_NAME%) blocked %CLIENT_IP% at %AUTOBLOCK_TIME%\n"
                         "after %AUTOBLOCK_ATTEMPTS% attempts in %AUTOBLOCK_ATTEMPT_MIN% minutes.\n"
                         "Addresses: %IP_ADDR%\n"
                         "Manage: %HTTP_URL%\n"
                         ".\n"
                         "Sent %DATE% %TIME%\n";

class MailInUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SimUnit::Unavailable().empty())
            GTEST_SKIP() << SimUnit::Unavailable();
        if (!SmtpServer::Unavailable().empty())
            GTEST_SKIP() << SmtpServer::Unavailable();
    }

    // Runs the driver in a fresh unit whose settings point at the server on port 2525.
    SimRun Run(SimUnit &unit, const std::string &mode, bool auth)
    {
        std::string info = "unique=\"quorvane_powerpc_q92_1hd\"\neventsmtp=\"127.0.0.1\"\neventport=\"2525\"\n"
                           "eventmail1=\"box@example.com\"\neventmail2=\"second@example.com\"\nmaillang=\"enu\"\n"
                           "autoblock_attempts=\"5\"\nautoblock_attempt_min=\"10\"\nautoblock_notify=\"yes\"\n";
        if (auth)
            info += std::string("eventauth=\"yes\"\neventuser=\"") + kUser + "\"\neventpass=\"" + kPassword + "\"\n";
        EXPECT_TRUE(unit.WriteFile("/etc/quorinfo.conf", info));
        EXPECT_TRUE(unit.WriteFile("/etc.defaults/quorinfo.conf",
                                   "unique=\"quorvane_powerpc_q92_1hd\"\nmailfrom=\"Harbor Co\"\n"));
        EXPECT_TRUE(unit.WriteFile("/usr/quor/quorman/webui/texts/enu/mails", kTemplate));
        EXPECT_TRUE(unit.CopyIn(quor::test::kSmtpServerScript, kScript));
        char self[PATH_MAX] = {};
        EXPECT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        // Starts this same test binary inside the unit. The environment variable makes DriverEntry
        // run Driver with the given mode.
        return unit.Run({self}, 150, {"QUOR_MAIL_UNIT_DRIVER=" + mode});
    }

    // Checks the unit's syslog and every text field of every event record.
    static void NoSecretLogged(const SimUnit &unit)
    {
        for (const auto &m : unit.Syslog())
            EXPECT_EQ(m.text.find(kPassword), std::string::npos) << m.text;
        for (const auto &r : Events(unit.HostPath("/var/log/quorsys.log")))
            for (const std::string &t : r.text)
                EXPECT_EQ(t.find(kPassword), std::string::npos);
    }
};

TEST_F(MailInUnit, BlockNotificationReachesTheServerWithAuth)
{
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    SimRun run = Run(unit, "auth", true);
    ASSERT_EQ(run.setupError, "");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("done=1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("left=0"), std::string::npos) << run.out;

    auto msgs = SmtpServer::ReadMessages(unit.HostPath(kOut));
    ASSERT_EQ(msgs.size(), 1u);
    const SmtpMessage &m = msgs[0];
    EXPECT_EQ(m.from, "box@example.com");
    EXPECT_EQ(m.to, (std::vector<std::string>{"second@example.com", "box@example.com"}));
    EXPECT_EQ(m.login, kUser);
    EXPECT_NE(m.content.find("Subject: =?UTF-8?B?" +
                             Base64(" Alert 192.0.2.7 on QuorBox") /* the blank after "Subject:" is kept */ + "?=\r\n"),
              std::string::npos)
        << m.content;
    EXPECT_NE(m.content.find("From: \"QuorBox - Harbor Co\" <box@example.com>\r\n"), std::string::npos);
    EXPECT_NE(m.content.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);

    // The body: every variable filled, the subject line gone, lines as written.
    std::string body = m.content.substr(m.content.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.find('%'), std::string::npos) << body;
    // rfind with start position 0 can only match at 0, so this checks that the body begins with
    // that line.
    EXPECT_EQ(body.rfind("QuorBox (Harbor Co) blocked 192.0.2.7 at ", 0), 0u) << body;
    EXPECT_NE(body.find("\r\nafter 5 attempts in 10 minutes.\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\r\nAddresses: 10.7.0.5\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\r\nManage: http://10.7.0.5:5000/\r\n.\r\nSent "), std::string::npos) << body;
    EXPECT_EQ(body.find("Subject:"), std::string::npos);

    auto events = Events(unit.HostPath("/var/log/quorsys.log"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, kBlocked);
    EXPECT_EQ(events[0].text[0], "192.0.2.7");
    NoSecretLogged(unit);
}

TEST_F(MailInUnit, ARefusingOrAbsentServerIsAFailureEvent)
{
    // Both modes expect the same outcome: no stored message, the block event followed by a level-3
    // failure event with a non-empty text, and the syslog line.
    for (const char *mode : {"refuse", "absent"}) {
        SCOPED_TRACE(mode);
        SimUnit unit("normal");
        ASSERT_TRUE(unit.Ok()) << unit.Error();
        SimRun run = Run(unit, mode, true);
        ASSERT_EQ(run.setupError, "");
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("done=1"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("left=0"), std::string::npos) << run.out;
        EXPECT_TRUE(SmtpServer::ReadMessages(unit.HostPath(kOut)).empty());
        auto events = Events(unit.HostPath("/var/log/quorsys.log"));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].code, kBlocked);
        EXPECT_EQ(events[1].code, kMailFailed);
        EXPECT_EQ(events[1].level, 3);
        EXPECT_FALSE(events[1].text[0].empty());
        EXPECT_TRUE(unit.SyslogHas("Failed to send email."));
        NoSecretLogged(unit);
    }
}

} // namespace
