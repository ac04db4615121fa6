// The crontab job reader on arbitrary crontabs: it never reads past its fields, every schedule
// it accepts names a command and is within range, and it is written and read back the same.
#include <cstring>
#include <fstream>

#include <quor/crontab.h>

#include "fuzz_input.h"
#include "svc_fixed_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    if (!PrivateEtc())
        return 0;
    Input in = Split(data, size, 1);
    std::ofstream(QUOR_CRONTAB, std::ios::binary | std::ios::trunc) << in.body;
    const std::string &command = in.fields[0];
    QUORSCHEDULE s;
    std::memset(&s, 0x5A, sizeof s);
    int r = QUORScheduleGet(command.c_str(), &s);
    if (r != 1)
        return 0;
    Check(std::memchr(s.command, '\0', sizeof s.command) != nullptr);
    Check(s.firstHour >= 0 && s.firstHour <= 23 && s.lastHour >= 0 && s.lastHour <= 23 && s.hourStep >= 0 &&
          s.hourStep <= 23 && (s.weekdays & ~127) == 0);
    Check(s.command[0] != '\0' && s.weekdays != 0 && s.lastHour >= s.firstHour && s.minute >= 0 && s.minute <= 59);
    if (std::strchr(s.command, '\r'))
        return 0;
    std::remove(QUOR_CRONTAB);
    if (QUORScheduleSet(&s) == 0) {
        QUORSCHEDULE back;
        std::memset(&back, 0, sizeof back);
        Check(QUORScheduleGet(s.command, &back) == 1);
        Check(back.weekdays == s.weekdays && back.minute == s.minute && back.firstHour == s.firstHour &&
              back.lastHour == s.lastHour && back.hourStep == s.hourStep && back.runsPerDay == s.runsPerDay &&
              std::strcmp(back.command, s.command) == 0);
    }
    return 0;
}
