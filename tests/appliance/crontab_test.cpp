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

// The command is copied with snprintf, so it is cut to the buffer and always terminated. weekdays
// is a bit mask with bit 0 for Sunday, bit 1 for Monday and so on, as the hand-edited test's
// constants spell out.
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
    // The first call in each private namespace puts the host's account files back and makes the
    // spool directory crontab expects. The directory's presence marks that setup as already done.
    if (!svc::exists("/var/spool/cron/crontabs")) {
        svc::write("/etc/passwd", kPasswd);
        svc::write("/etc/group", kGroup);
        std::filesystem::create_directories("/var/spool/cron/crontabs");
    }
    // crontab -n only checks the file. Its output goes to /dev/null, and only a normal exit with
    // status 0 counts as acceptance.
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/bin/crontab", "crontab", "-n", path.c_str(), static_cast<char *>(nullptr));
        // If exec fails the child leaves with 127, which counts as refusal. _exit skips the atexit
        // handlers and stdio buffers the child copied from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// 127 has all seven bits set and is written as "*"; 0x2A is bits 1, 3 and 5, giving "1,3,5"; 1 is
// bit 0, giving "0". First 8, step 4, last 20 is written "8-20/4" and runs at 8, 12, 16 and 20, so
// four runs. A step with first equal to last, as in 5/2/5, becomes the single hour "5" with one
// run.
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
            // The file is removed first, so after Set it holds only this job line and can be
            // compared whole.
            unlink(QUOR_CRONTAB);
            ASSERT_EQ(QUORScheduleSet(&c.s), 0) << c.line;
            EXPECT_EQ(svc::read(QUOR_CRONTAB), std::string(c.line) + "\n");
            QUORSCHEDULE back{};
            // 1 means a line for this command was found and parsed.
            ASSERT_EQ(QUORScheduleGet(c.s.command, &back), 1) << c.line;
            EXPECT_EQ(back.runsPerDay, c.runsPerDay) << c.line;
            EXPECT_TRUE(cronAccepts(QUOR_CRONTAB)) << c.line;
        }
    });
}

// The loops give 5×3×4×3×2 = 360 combinations. Only first 23 with last 12 is skipped, which is 8
// per weekday mask, so 320 schedules reach Set.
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
        // 320 are expected to pass here.
        EXPECT_GT(accepted, 100);
        // Only the last schedule written is still in the file, so this is the one cron checks.
        EXPECT_TRUE(cronAccepts(QUOR_CRONTAB));
        const std::string text = svc::read(QUOR_CRONTAB);
        // All 320 Set calls used the same command, so each replaced the previous line instead of
        // adding one.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "setting a job again replaces its line";
    });
}

TEST(Crontab, RefusedSchedulesAndBrokenLines)
{
    RunPrivate({"/etc", "/var"}, [] {
        // The schedules are refused for these reasons: weekday masks 0 and 128 (above the seven
        // bits), hour 24, last before first, step 24, minute 60, an empty command, and a command
        // with a newline that would add a job line.
        for (QUORSCHEDULE s :
             {schedule(0, 1, 0, 1, 0, "j"), schedule(128, 1, 0, 1, 0, "j"), schedule(1, 24, 0, 24, 0, "j"),
              schedule(1, 5, 1, 4, 0, "j"), schedule(1, 1, 24, 2, 0, "j"), schedule(1, 1, 0, 1, 60, "j"),
              schedule(1, 1, 0, 1, 0, ""), schedule(1, 1, 0, 1, 0, "j\n* * * * * root evil")}) {
            SLIBErrorSetCode(0);
            EXPECT_EQ(QUORScheduleSet(&s), -1) << s.command;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        }
        // None of the refused calls created the file.
        EXPECT_FALSE(svc::exists(QUOR_CRONTAB));

        const std::string longField(40, '1');
        // Two lines carry a 40-digit number, once as a weekday and once as the start of an hour
        // range. The last line uses spaces instead of tabs, and its command has arguments.
        svc::write(QUOR_CRONTAB, "# comment a\n"
                                 "0\t3\t*\t*\t" +
                                     longField +
                                     "\troot\tc\n"
                                     "0\t" +
                                     longField +
                                     "-2/1\t*\t*\t1\troot\td\n"
                                     "0 4 * * 2 root g with arguments\n");
        QUORSCHEDULE s{};
        EXPECT_EQ(QUORScheduleGet("\tc", &s), -1) << "a weekday beyond any day";
        EXPECT_EQ(QUORScheduleGet("\td", &s), -1) << "an hour beyond any hour";
        ASSERT_EQ(QUORScheduleGet("g with", &s), 1);
        EXPECT_STREQ(s.command, "g") << "the first word of the command";
        // The code is cleared so that NOT_FOUND is shown to come from this lookup. A missing
        // command gives 0, not -1.
        SLIBErrorSetCode(0);
        EXPECT_EQ(QUORScheduleGet("absent", &s), 0);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);
        EXPECT_EQ(QUORScheduleGet("comment a", &s), 0) << "comment lines never match";
    });
}

// Job lines as people edit them by hand, read the way cron reads them. A line whose runs the
// record cannot say exactly (minutes, days of the month, months, hours not evenly spaced, a
// line cron itself refuses) is refused, never read as some other schedule. Whatever is read
// is written back as a line that cron accepts and that runs at the same times.
TEST(Crontab, HandEditedLinesReadAsCronReadsThem)
{
    constexpr int kMon = 2, kWed = 8, kSun = 1, kWeekdays = 0x3E;
    const struct {
        const char *times; // minute to weekday fields
        int weekdays, first, step, last, minute; // weekdays -1: refused
    } cases[] = {
        {"0 2 * * 1-5", kWeekdays, 2, 0, 2, 0},
        {"0 2 * * mon,wed", kMon | kWed, 2, 0, 2, 0},
        {"0 2 * * MON,Wed", kMon | kWed, 2, 0, 2, 0},
        {"0 2 * * mon-fri", kWeekdays, 2, 0, 2, 0},
        {"30 * * * 1", kMon, 0, 1, 23, 30},
        {"0 2 * * 7", kSun, 2, 0, 2, 0},
        {"0 2 * * sun,7", kSun, 2, 0, 2, 0},
        {"0 2 * * 5-7", 0x61, 2, 0, 2, 0},
        {"0 2 * * 0-7", 127, 2, 0, 2, 0},
        {"0 2 * * */2", 0x55, 2, 0, 2, 0},
        {"0 */15 * * *", 127, 0, 15, 15, 0},
        {"0 2,14 * * *", 127, 2, 12, 14, 0},
        {"0 1-5 * * *", 127, 1, 1, 5, 0},
        {"0 8-21/4 * * 1,3,5", 0x2A, 8, 4, 21, 0},
        {"0 8-20/4,22 * * *", -1, 0, 0, 0, 0},
        {"00 02 * * 01", kMon, 2, 0, 2, 0},
        {"5 3 * jan-dec *", 127, 3, 0, 3, 5},
        {"5 3 1-31 * 1", 127, 3, 0, 3, 5}, // either day field: every day
        {"5 3 */1 * 1", kMon, 3, 0, 3, 5}, // a "*" makes it both: Mondays
        {"@daily", 127, 0, 0, 0, 0},
        {"@weekly", kSun, 0, 0, 0, 0},
        {"@hourly", 127, 0, 1, 23, 0},
        {"*/15 2 * * *", -1, 0, 0, 0, 0},
        {"0,30 2 * * *", -1, 0, 0, 0, 0},
        {"0 2 1 * *", -1, 0, 0, 0, 0},
        {"0 2 * 6 *", -1, 0, 0, 0, 0},
        {"0 1,2,5 * * *", -1, 0, 0, 0, 0},
        {"0 2 * * 2,9", -1, 0, 0, 0, 0},
        {"0 2 * * monday", -1, 0, 0, 0, 0},
        {"0 5/2 * * *", -1, 0, 0, 0, 0},
        {"0 2 * * fri-mon", -1, 0, 0, 0, 0},
        {"0 24 * * *", -1, 0, 0, 0, 0},
        {"60 2 * * *", -1, 0, 0, 0, 0},
        {"0 2 * * 1,,2", -1, 0, 0, 0, 0},
        {"@reboot", -1, 0, 0, 0, 0},
        {"@monthly", -1, 0, 0, 0, 0},
    };
    RunPrivate({"/etc", "/var"}, [&] {
        for (const auto &c : cases) {
            // Every line is also tried with the user "nobody". Each of those must be refused, so
            // only job lines run as root are read.
            for (const char *user : {"root", "nobody"}) {
                // A SHELL line comes first, so the reader has to skip lines that are not jobs. The
                // "-x" argument is dropped, leaving only "/usr/bin/job" in the record.
                svc::write(QUOR_CRONTAB, std::string("SHELL=/bin/sh\n") + c.times + "\t" + user + "\t/usr/bin/job -x\n");
                QUORSCHEDULE s{};
                const int r = QUORScheduleGet("/usr/bin/job", &s);
                if (c.weekdays < 0 || std::string(user) != "root") {
                    EXPECT_EQ(r, -1) << c.times << " " << user;
                    continue;
                }
                ASSERT_EQ(r, 1) << c.times;
                EXPECT_EQ(s.weekdays, c.weekdays) << c.times;
                EXPECT_EQ(s.firstHour, c.first) << c.times;
                EXPECT_EQ(s.hourStep, c.step) << c.times;
                EXPECT_EQ(s.lastHour, c.last) << c.times;
                EXPECT_EQ(s.minute, c.minute) << c.times;
                EXPECT_STREQ(s.command, "/usr/bin/job");

                // What was read is written back in the record's own form. cron must accept it, and
                // reading it again must give a record equal to the first in every byte, the
                // command buffer included.
                ASSERT_EQ(QUORScheduleSet(&s), 0) << c.times;
                EXPECT_TRUE(cronAccepts(QUOR_CRONTAB)) << svc::read(QUOR_CRONTAB);
                QUORSCHEDULE back{};
                ASSERT_EQ(QUORScheduleGet("/usr/bin/job", &back), 1) << svc::read(QUOR_CRONTAB);
                EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0) << svc::read(QUOR_CRONTAB);
            }
        }
        // The last field is the user "root" and there is no command after it.
        svc::write(QUOR_CRONTAB, "0 2 * * 1 root\n");
        QUORSCHEDULE s{};
        EXPECT_EQ(QUORScheduleGet("root", &s), -1) << "a line without a command";
    });
}

// The command's quotes, $() and backticks are stored as written. The second Set with the same
// command changes only the minute of the line the first Set appended after the existing job.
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
        // SIGHUP is blocked before the fork, so the child inherits the mask. A HUP that arrives
        // before the child waits stays pending instead of killing it by default.
        sigprocmask(SIG_BLOCK, &hup, nullptr);
        pid_t crond = fork();
        if (crond == 0) {
            // The ten-second limit makes a missing HUP fail the test instead of hanging it.
            timespec limit{10, 0};
            _exit(sigtimedwait(&hup, nullptr, &limit) == SIGHUP ? 0 : 1);
        }
        svc::write(QUOR_CROND_PID, std::to_string(crond) + "\n");
        // A command not in the file is still success, and crond is sent HUP all the same.
        EXPECT_EQ(QUORScheduleRemove("/usr/bin/never-there"), 0);
        int status = 0;
        // Once reaped, the child's pid no longer names a live process for the next removal.
        waitpid(crond, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "crond got its HUP";
        // Now the pid is stale, then the file is empty: nothing to signal, still no failure.
        EXPECT_EQ(QUORScheduleRemove("/usr/bin/mine"), 0);
        svc::write(QUOR_CROND_PID, "");
        EXPECT_EQ(QUORScheduleRemove("/usr/bin/mine"), 0);
        // After both removals the job line is gone and the lines the code did not write are as
        // they were.
        EXPECT_EQ(svc::read(QUOR_CRONTAB), "SHELL=/bin/sh\n1\t1\t*\t*\t*\troot\tother\n");
        EXPECT_EQ(QUORScheduleRemove(nullptr), -1);
    });
}
