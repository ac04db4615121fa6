// Crontab schedules: the job line format, reading it back, a real cron's view of it, and
// the signal to crond.
#include <quor/crontab.h>
#include <quor/error.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/private_ns.h"
#include "svc_support.h"

using quor::test::RunPrivate;
namespace svc = quor::test::svc;

namespace {

QUORSCHEDULE schedule(int weekdays, int first, int step, int last, int minute, const char *command)
{
    QUORSCHEDULE s{};
    s.weekdays = weekdays;
    s.firstHour = first;
    s.hourStep = step;
    s.lastHour = last;
    s.minute = minute;
    std::snprintf(s.command, sizeof s.command, "%s", command);
    return s;
}

// The host's account files, which the cron checker needs to know "root" in the unit's /etc.
const std::string kPasswd = svc::read("/etc/passwd"), kGroup = svc::read("/etc/group");

// Debian's cron checks the file the way crond would read it (dry run, nothing installed).
bool cronAccepts(const std::string &path)
{
    if (!svc::exists("/var/spool/cron/crontabs")) {
        svc::write("/etc/passwd", kPasswd);
        svc::write("/etc/group", kGroup);
        std::filesystem::create_directories("/var/spool/cron/crontabs");
    }
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/bin/crontab", "crontab", "-n", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(Crontab, JobLinesOfTheEdgeCases)
{
    RunPrivate({"/etc", "/var"}, [] {
        const struct {
            QUORSCHEDULE s;
            const char *line;
            int runsPerDay;
        } cases[] = {
            {schedule(127, 3, 0, 3, 30, "X"), "30\t3\t*\t*\t*\troot\tX", 1},
            {schedule(0x2A, 8, 4, 20, 0, "/usr/bin/b"), "0\t8-20/4\t*\t*\t1,3,5\troot\t/usr/bin/b", 4},
            {schedule(1, 5, 2, 5, 7, "/usr/bin/c"), "7\t5\t*\t*\t0\troot\t/usr/bin/c", 1},
        };
        for (const auto &c : cases) {
            unlink(QUOR_CRONTAB);
            ASSERT_EQ(QUORScheduleSet(&c.s), 0) << c.line;
            EXPECT_EQ(svc::read(QUOR_CRONTAB), std::string(c.line) + "\n");
            QUORSCHEDULE back{};
            ASSERT_EQ(QUORScheduleGet(c.s.command, &back), 1) << c.line;
            EXPECT_EQ(back.runsPerDay, c.runsPerDay) << c.line;
            EXPECT_TRUE(cronAccepts(QUOR_CRONTAB)) << c.line;
        }
    });
}

TEST(Crontab, EveryAcceptedScheduleReadsBackAndCronAcceptsIt)
{
    RunPrivate({"/etc", "/var"}, [] {
        int accepted = 0;
        for (int weekdays : {1, 0x41, 0x2A, 127, 0x7E})
            for (int first : {0, 5, 23})
                for (int step : {0, 1, 4, 23})
                    for (int last : {first, 12, 23})
                        for (int minute : {0, 59}) {
                            QUORSCHEDULE s = schedule(weekdays, first, step, last, minute, "/usr/bin/job");
                            if (last < first)
                                continue;
                            ASSERT_EQ(QUORScheduleSet(&s), 0);
                            ++accepted;
                            QUORSCHEDULE back{};
                            ASSERT_EQ(QUORScheduleGet("/usr/bin/job", &back), 1);
                            // The step is written only for a range: a single hour reads back as one run.
                            const bool range = step != 0 && first != last;
                            EXPECT_EQ(back.weekdays, weekdays);
                            EXPECT_EQ(back.firstHour, first);
                            EXPECT_EQ(back.lastHour, range ? last : first);
                            EXPECT_EQ(back.hourStep, range ? step : 0);
                            EXPECT_EQ(back.minute, minute);
                            EXPECT_STREQ(back.command, "/usr/bin/job");
                        }
        EXPECT_GT(accepted, 100);
        EXPECT_TRUE(cronAccepts(QUOR_CRONTAB));
        const std::string text = svc::read(QUOR_CRONTAB);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "setting a job again replaces its line";
    });
}

TEST(Crontab, RefusedSchedulesAndBrokenLines)
{
    RunPrivate({"/etc", "/var"}, [] {
        for (QUORSCHEDULE s :
             {schedule(0, 1, 0, 1, 0, "j"), schedule(128, 1, 0, 1, 0, "j"), schedule(1, 24, 0, 24, 0, "j"),
              schedule(1, 5, 1, 4, 0, "j"), schedule(1, 1, 24, 2, 0, "j"), schedule(1, 1, 0, 1, 60, "j"),
              schedule(1, 1, 0, 1, 0, ""), schedule(1, 1, 0, 1, 0, "j\n* * * * * root evil")}) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(QUORScheduleSet(&s), -1) << s.command;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        }
        EXPECT_FALSE(svc::exists(QUOR_CRONTAB));

        const std::string longField(40, '1');
        svc::write(QUOR_CRONTAB, "# comment a\n"
                                 "0\t1-5\t*\t*\t*\troot\ta\n"
                                 "0\t3\t*\t*\t0,7\troot\tb\n"
                                 "0\t3\t*\t*\t" +
                                     longField +
                                     "\troot\tc\n"
                                     "0\t" +
                                     longField +
                                     "-2/1\t*\t*\t1\troot\td\n"
                                     "0\t3\t1\t*\t1\troot\te\n"
                                     "0\t25\t*\t*\t1\troot\tf\n"
                                     "0 4 * * 2,9 root g with arguments\n");
        QUORSCHEDULE s{};
        EXPECT_EQ(QUORScheduleGet("\ta", &s), -1) << "a range without a step";
        ASSERT_EQ(QUORScheduleGet("\tb", &s), 1);
        EXPECT_EQ(s.weekdays, 1) << "0,7 is Sunday";
        EXPECT_EQ(QUORScheduleGet("\tc", &s), -1) << "a weekday field longer than its buffer";
        EXPECT_EQ(QUORScheduleGet("\td", &s), -1) << "an hour field longer than its buffer";
        EXPECT_EQ(QUORScheduleGet("\te", &s), -1) << "not a line of this format";
        EXPECT_EQ(QUORScheduleGet("\tf", &s), -1) << "hour 25";
        ASSERT_EQ(QUORScheduleGet("g with", &s), 1);
        EXPECT_EQ(s.weekdays, 4) << "9 is ignored";
        EXPECT_STREQ(s.command, "g") << "the first word of the command";
        SLIBErrorSetCode(0);
        EXPECT_EQ(QUORScheduleGet("absent", &s), 0);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
        EXPECT_EQ(QUORScheduleGet("comment a", &s), 0) << "comment lines never match";
    });
}

TEST(Crontab, SetAppendsThenReplacesInPlaceAndRemoveSignalsCrond)
{
    RunPrivate({"/etc", "/var"}, [] {
        ASSERT_EQ(mkdir("/var/run", 0755), 0);
        svc::write(QUOR_CRONTAB, "SHELL=/bin/sh\n1\t1\t*\t*\t*\troot\tother\n");
        QUORSCHEDULE s = schedule(127, 2, 0, 2, 0, "/usr/bin/mine 'a;b' $(x) `y`");
        ASSERT_EQ(QUORScheduleSet(&s), 0);
        s.minute = 9;
        ASSERT_EQ(QUORScheduleSet(&s), 0);
        EXPECT_EQ(svc::read(QUOR_CRONTAB), "SHELL=/bin/sh\n1\t1\t*\t*\t*\troot\tother\n"
                                           "9\t2\t*\t*\t*\troot\t/usr/bin/mine 'a;b' $(x) `y`\n");

        // A stand-in crond that reports the HUP it receives.
        sigset_t hup;
        sigemptyset(&hup);
        sigaddset(&hup, SIGHUP);
        sigprocmask(SIG_BLOCK, &hup, nullptr);
        pid_t crond = fork();
        if (crond == 0) {
            timespec limit{10, 0};
            _exit(sigtimedwait(&hup, nullptr, &limit) == SIGHUP ? 0 : 1);
        }
        svc::write(QUOR_CROND_PID, std::to_string(crond) + "\n");
        EXPECT_EQ(QUORScheduleRemove("/usr/bin/never-there"), 0);
        int status = 0;
        waitpid(crond, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "crond got its HUP";
        // Now the pid is stale, then the file is empty: nothing to signal, still no failure.
        EXPECT_EQ(QUORScheduleRemove("/usr/bin/mine"), 0);
        svc::write(QUOR_CROND_PID, "");
        EXPECT_EQ(QUORScheduleRemove("/usr/bin/mine"), 0);
        EXPECT_EQ(svc::read(QUOR_CRONTAB), "SHELL=/bin/sh\n1\t1\t*\t*\t*\troot\tother\n");
        EXPECT_EQ(QUORScheduleRemove(nullptr), -1);
    });
}
