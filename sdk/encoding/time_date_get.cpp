/*
 * Fills six ints with the current local year, month from 1 to 12, day, hour, minute and second. If
 * the clock or the conversion fails, it sets QUOR_ERR_TIME_UNAVAILABLE.
 */
#include <quor/encoding.h>
#include <quor/error.h>

#include <ctime>

extern "C" int SLIBTimeDateGet(int rgTime[6])
{
    if (!rgTime) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    time_t now = time(nullptr);
    struct tm tm {};
    if (now == static_cast<time_t>(-1) || !localtime_r(&now, &tm)) {
        QUOR_ERR(QUOR_ERR_TIME_UNAVAILABLE);
        return -1;
    }
    rgTime[0] = tm.tm_year + 1900;
    rgTime[1] = tm.tm_mon + 1;
    rgTime[2] = tm.tm_mday;
    rgTime[3] = tm.tm_hour;
    rgTime[4] = tm.tm_min;
    rgTime[5] = tm.tm_sec;
    return 0;
}
