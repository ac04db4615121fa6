// The download scheduler's signal and the DDNS accounts.
#include <quor/ddns.h>
#include <quor/error.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/private_ns.h"
#include "svc_support.h"

using quor::test::RunPrivate;
namespace svc = quor::test::svc;

// The pid comes from the scheduler's pid file. Only a parsed pid above 1 is a target for the
// signal.
TEST(DownloadScheduler, SignalsOnlyALiveProcessAbovePidOne)
{
    RunPrivate({"/var"}, [] {
        ASSERT_EQ(mkdir("/var/run", 0755), 0);
        // /var/run is made so that the pid file can be written below; with no file the call
        // returns 0.
        EXPECT_EQ(QUORDownloadSchedulerSignal(SIGUSR1), 0) << "no pid file: not running";
        // Signal 0 only checks: were any of these sent as a real signal, it would reach the
        // test's process group, every process, or init.
        const struct {
            const char *content;
            int result;
        } cases[] = {
            {"", -1}, {"0\n", 0}, {"-1\n", 0}, {"1\n", 0}, {"junk\n", 0}, {"12abc\n", 0}, {"99999999999999\n", 0}};
        for (const auto &c : cases) {
            svc::write(QUOR_SCHEDULER_PID, c.content);
            EXPECT_EQ(QUORDownloadSchedulerSignal(0), c.result) << c.content;
        }

        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        // As with crond, USR1 is blocked before the fork so the child receives it through
        // sigtimedwait however early it is sent.
        sigprocmask(SIG_BLOCK, &usr1, nullptr);
        pid_t scheduler = fork();
        if (scheduler == 0) {
            timespec limit{10, 0};
            _exit(sigtimedwait(&usr1, nullptr, &limit) == SIGUSR1 ? 0 : 1);
        }
        // The pid is parsed despite the leading space.
        svc::write(QUOR_SCHEDULER_PID, " " + std::to_string(scheduler) + "\n");
        EXPECT_EQ(QUORDownloadSchedulerSignal(SIGUSR1), 0);
        int status = 0;
        waitpid(scheduler, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scheduler got SIGUSR1";
        EXPECT_EQ(QUORDownloadSchedulerSignal(SIGUSR1), 0) << "a process that has ended";
    });
}

TEST(DDNSConfig, ReadsTheSectionCutToTheFields)
{
    RunPrivate({"/etc"}, [] {
        // A value may be quoted or bare. The third section has a name and a hostname longer than
        // the record can hold.
        svc::write(QUOR_DDNS_CONF, "[dyndns]\nhostname=\"me.example.org\"\nusername=u\npasswd=\"p w\"\n"
                                   "[no-user]\nhostname=h\npasswd=x\n"
                                   "[a-very-long-provider-name]\nhostname=" +
                                       std::string(200, 'h') + "\nusername=u\npasswd=p\n");
        DDNSConfig c;
        std::memset(&c, 0, sizeof c);
        ASSERT_EQ(QUORDDNSConfigGet("dyndns", &c), 1);
        EXPECT_STREQ(c.szName, "dyndns");
        EXPECT_STREQ(c.szHostname, "me.example.org");
        EXPECT_STREQ(c.szUsername, "u");
        EXPECT_STREQ(c.szPasswd, "p w");

        std::strcpy(c.szUsername, "before");
        // -1 here still leaves the hostname and password copied into c, with the username
        // unchanged. A failed call can therefore leave c partly filled.
        EXPECT_EQ(QUORDDNSConfigGet("no-user", &c), -1);
        EXPECT_STREQ(c.szHostname, "h");
        EXPECT_STREQ(c.szPasswd, "x");
        EXPECT_STREQ(c.szUsername, "before");

        ASSERT_EQ(QUORDDNSConfigGet("a-very-long-provider-name", &c), 1);
        // The name is cut to 15 characters and the 200-character hostname to 127, each still
        // terminated.
        EXPECT_STREQ(c.szName, "a-very-long-pro");
        EXPECT_EQ(std::strlen(c.szHostname), 127u);

        std::strcpy(c.szName, "kept");
        // A provider with no section gives 0 and leaves c untouched.
        EXPECT_EQ(QUORDDNSConfigGet("absent", &c), 0);
        EXPECT_STREQ(c.szName, "kept");
        EXPECT_EQ(QUORDDNSConfigGet(nullptr, &c), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    });
}
