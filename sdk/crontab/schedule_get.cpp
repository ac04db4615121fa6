#include <quor/crontab.h>
#include <quor/error.h>
#include <quor/file.h>

#include <bit>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <syslog.h>

#include "crontab/cron_fields.h"

namespace {

using quor::crontab::Field;
using quor::crontab::FieldError;
using quor::crontab::read_field;

constexpr int kLineSize = 1024;

constexpr const char *kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", nullptr};
constexpr const char *kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec", nullptr};

// The next field of a job line: fields are separated by runs of blanks.
std::string_view next_field(std::string_view &rest)
{
    std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    std::size_t end = rest.find_first_of(" \t");
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return field;
}

struct TimeFields {
    std::string_view minute, hour, dom, month, dow;
};

// The five time fields, with cron's shorthands spelled out. false for a shorthand whose runs
// are not a time of day on days of the week (at boot, monthly, yearly).
bool time_fields(std::string_view &rest, TimeFields &t)
{
    std::string_view first = next_field(rest);
    if (first.empty() || first.front() != '@') {
        t = {first, next_field(rest), next_field(rest), next_field(rest), next_field(rest)};
        return true;
    }
    if (first == "@hourly")
        t = {"0", "*", "*", "*", "*"};
    else if (first == "@daily" || first == "@midnight")
        t = {"0", "0", "*", "*", "*"};
    else if (first == "@weekly")
        t = {"0", "0", "*", "*", "0"};
    else
        return false;
    return true;
}

int refuse(int code)
{
    QUOR_ERR(code);
    return -1;
}

// The hours as a first hour, a last hour and a step between them. false when the hours are
// not evenly spaced, which the record cannot say.
bool hour_range(std::string_view text, std::uint64_t bits, int &first, int &last, int &step)
{
    // The record's own form "first-last/step" is taken as written: the last hour need not be one
    // the job runs at.
    int a, b, s;
    char tail;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%d-%d/%d%c", &a, &b, &s, &tail) == 3 && a < b && s >= 1 && s <= 23) {
        first = a, last = b, step = s;
        return true;
    }
    first = std::countr_zero(bits);
    last = 63 - std::countl_zero(bits);
    if (first == last) {
        step = 0;
        return true;
    }
    step = std::countr_zero(bits >> (first + 1)) + 1;
    std::uint64_t even = 0;
    for (int h = first; h <= last; h += step)
        even |= std::uint64_t{1} << h;
    return even == bits;
}

} // namespace

extern "C" int QUORScheduleGet(const char *szCommand, PQUORSCHEDULE pSchedule)
{
    if (!szCommand || !pSchedule || !*szCommand) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char line[kLineSize];
    int r = SLIBFileGetLine(QUOR_CRONTAB, szCommand, line, sizeof line, 0);
    if (r < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", "QUORScheduleGet", __LINE__);
        return -1;
    }
    if (r == 0) {
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return 0;
    }

    // A job is read only when the record says exactly when cron runs it; anything else is
    // refused with the reason logged, so that a caller who rewrites the job leaves it as it is.
    std::string_view rest(line);
    TimeFields t;
    if (!time_fields(rest, t)) {
        syslog(LOG_ERR, "%s(%d): schedule is not days and hours: %s", __func__, __LINE__, line);
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    }
    if (t.hour.empty() || t.dow.empty()) {
        syslog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ", __func__, __LINE__);
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    }
    const std::string_view user = next_field(rest), command = next_field(rest);
    if (user != "root" || command.empty() || command.size() >= sizeof pSchedule->command) {
        syslog(LOG_ERR, "%s(%d): not a job line of root: %s", __func__, __LINE__, line);
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    }

    Field minute, hour, dom, month, dow;
    long bad = 0;
    switch (read_field(t.hour, 0, 23, nullptr, 0, hour, bad)) {
    case FieldError::None:
        break;
    case FieldError::Range:
        syslog(LOG_ERR, "%s(%d): hour field exceeded. : ", __func__, __LINE__);
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    case FieldError::Syntax:
        syslog(LOG_ERR, "%s(%d): hour field format error. : %.*s", __func__, __LINE__, static_cast<int>(t.hour.size()),
               t.hour.data());
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    }
    // Cron knows Sunday as 0 and as 7.
    switch (read_field(t.dow, 0, 7, kDayNames, 0, dow, bad)) {
    case FieldError::None:
        break;
    case FieldError::Range:
        syslog(LOG_ERR, "%s(%d): wday field exceeded. : %ld", __func__, __LINE__, bad);
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    case FieldError::Syntax:
        syslog(LOG_ERR, "%s(%d): wday field format error. : %.*s", __func__, __LINE__, static_cast<int>(t.dow.size()),
               t.dow.data());
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    }
    if (read_field(t.minute, 0, 59, nullptr, 0, minute, bad) != FieldError::None ||
        read_field(t.dom, 1, 31, nullptr, 0, dom, bad) != FieldError::None ||
        read_field(t.month, 1, 12, kMonthNames, 1, month, bad) != FieldError::None) {
        syslog(LOG_ERR, "%s(%d): time field format error: %s", __func__, __LINE__, line);
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    }

    constexpr std::uint64_t kEveryDayOfMonth = 0xFFFFFFFEull, kEveryMonth = 0x1FFEull;
    int weekdays = static_cast<int>((dow.bits & 0x7F) | ((dow.bits >> 7) & 1));
    // Cron runs a job on a day that matches either day field, unless one of them begins with
    // "*": then the day must match both.
    if (dom.bits != kEveryDayOfMonth) {
        if (dom.star || dow.star || weekdays != QUOR_WEEKDAYS_ALL)
            weekdays = -1;
    } else if (!dom.star && !dow.star) {
        weekdays = QUOR_WEEKDAYS_ALL;
    }
    int first = 0, last = 0, step = 0;
    if (weekdays < 0 || month.bits != kEveryMonth || std::popcount(minute.bits) != 1 ||
        !hour_range(t.hour, hour.bits, first, last, step)) {
        syslog(LOG_ERR, "%s(%d): schedule is not days and hours: %s", __func__, __LINE__, line);
        return refuse(QUOR_ERR_BAD_RECORD_FORMAT);
    }

    pSchedule->weekdays = weekdays;
    pSchedule->minute = std::countr_zero(minute.bits);
    pSchedule->firstHour = first;
    pSchedule->lastHour = last;
    pSchedule->hourStep = step;
    pSchedule->runsPerDay = step == 0 ? 1 : (last - first) / step + 1;
    std::memset(pSchedule->command, 0, sizeof pSchedule->command);
    std::memcpy(pSchedule->command, command.data(), command.size());
    return 1;
}
