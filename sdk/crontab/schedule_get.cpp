#include <quor/crontab.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/list.h>
#include <quor/str.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <syslog.h>

namespace {

constexpr int kLineSize = 1024;
// The hour and weekday texts are read into buffers of this size; longer fields are refused.
constexpr std::size_t kFieldSize = 20;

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

bool to_int(std::string_view text, int &out)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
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

    // minute, hour, "*", "*", weekdays, "root", command: a line of another shape leaves the
    // fields after the mismatch empty.
    std::string_view rest(line);
    std::string_view minuteText = next_field(rest), hours = next_field(rest), wdays, command;
    if (next_field(rest) == "*" && next_field(rest) == "*") {
        wdays = next_field(rest);
        if (next_field(rest) == "root")
            command = next_field(rest);
    }
    int minute = 0;
    if (hours.empty() || wdays.empty() || !to_int(minuteText, minute)) {
        syslog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ", __func__, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    if (hours.size() >= kFieldSize || wdays.size() >= kFieldSize || command.size() >= sizeof pSchedule->command) {
        syslog(LOG_ERR, "%s(%d): hour field format error. : %.*s", __func__, __LINE__, static_cast<int>(hours.size()),
               hours.data());
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    const std::string hourText(hours), wdayText(wdays);

    int weekdays = 0;
    if (wdayText == "*") {
        weekdays = QUOR_WEEKDAYS_ALL;
    } else {
        PSLIBSZLIST days = PslSLIBSzListAlloc(256);
        if (!days || SLIBStrTok(wdayText.c_str(), ",", &days) < 0) {
            SLIBSzListFree(days);
            return -1;
        }
        for (int i = 0; i < days->count; ++i) {
            int d = std::atoi(SzSLIBSzListGet(days, i));
            if (d >= 0 && d <= 6)
                weekdays |= 1 << d;
            else if (d != 7) // 7 is Sunday again; cron's own 0 already stands for it
                syslog(LOG_ERR, "%s(%d): wday field exceeded. : %d", __func__, __LINE__, d);
        }
        SLIBSzListFree(days);
    }

    int first, last, step;
    if (hourText.find('-') != std::string::npos && hourText.find('/') != std::string::npos) {
        char tail;
        if (std::sscanf(hourText.c_str(), "%d-%d/%d%c", &first, &last, &step, &tail) != 3) {
            syslog(LOG_ERR, "%s(%d): hour field format error. : %s", __func__, __LINE__, hourText.c_str());
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            return -1;
        }
    } else if (hourText.size() > 2) {
        syslog(LOG_ERR, "%s(%d): hour field format error. : %s", __func__, __LINE__, hourText.c_str());
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    } else {
        first = last = std::atoi(hourText.c_str());
        step = 0;
    }
    auto hour = [](int h) { return h >= 0 && h <= 23; };
    if (!hour(first) || !hour(last) || !hour(step)) {
        syslog(LOG_ERR, "%s(%d): hour field exceeded. : ", __func__, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    pSchedule->weekdays = weekdays;
    pSchedule->minute = minute;
    pSchedule->firstHour = first;
    pSchedule->lastHour = last;
    pSchedule->hourStep = step;
    pSchedule->runsPerDay = step == 0 ? 1 : (last - first) / step + 1;
    std::memset(pSchedule->command, 0, sizeof pSchedule->command);
    std::memcpy(pSchedule->command, command.data(), command.size());
    return 1;
}
