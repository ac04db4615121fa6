/*
 * Logs one event for a class. QUORLogSet1 first settles the size limit, from the configuration or
 * the class default, and shrinks the log file to it. It then stores the limit in Limit() for the
 * append and hands the texts to QUORLogWriteRecord with the configured or default file.
 */
#include <quor/error.h>
#include <quor/eventlog.h>
#include <quor/file.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <syslog.h>
#include <unistd.h>

#include "eventlog/eventlog_internal.h"

namespace {

// The limit written in the configuration; 0 when it is absent or not a positive number.
int ConfiguredLimit(const char *sizeKey)
{
    char buf[11] = {};
    if (SLIBFileGetKeyValue(QUOR_EVENTLOG_CONF, sizeKey, buf, sizeof buf, 0) <= 0 || !buf[0])
        return 0;
    char *end;
    errno = 0;
    long v = strtol(buf, &end, 10);
    // Trailing text after the digits is accepted: "65536k" reads as 65536.
    if (errno || end == buf || v <= 0 || v > INT_MAX)
        return 0;
    return static_cast<int>(v);
}

const char *Text(const char *s)
{
    // A null text is stored empty, and an empty one as a single space.
    if (!s)
        return "";
    return *s ? s : " ";
}

} // namespace

extern "C" int QUORLogSet1(int logClass, int level, uint32_t eventCode, const char *szStr1, const char *szStr2,
                           const char *szStr3, const char *szStr4)
{
    using namespace quor::eventlog;
    if (logClass < 1 || logClass > 8) {
        syslog(LOG_ERR, "logclass error!");
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const LogClass *c = ClassOf(logClass);
    // Class 4 passes the range check but has no row.
    if (!c) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }

    int limit = c->defaultLimit;
    if (access(QUOR_EVENTLOG_CONF, F_OK) != 0) {
        if (QUORLogSetLogConf() != 0)
            return -1;
        // A fresh configuration leads to a shrink to the built-in class default, not to the 65536
        // the file now holds; the result of the shrink is ignored.
        QUORLogChangeSize(limit, logClass);
    } else {
        if (logClass != 1 && logClass != 2)
            syslog(LOG_INFO, "QUOR : log file %s opened", QUOR_EVENTLOG_CONF);
        if (int configured = ConfiguredLimit(c->sizeKey)) {
            limit = configured;
            QUORLogChangeSize(limit, logClass);
        }
    }
    Limit() = limit;

    char file[32] = {};
    if (SLIBFileGetKeyValue(QUOR_EVENTLOG_CONF, c->fileKey, file, sizeof file, 0) <= 0 || !file[0])
        return QUORLogWriteRecord(c->file, level, eventCode, Text(szStr1), Text(szStr2), Text(szStr3), Text(szStr4));
    return QUORLogWriteRecord(file, level, eventCode, Text(szStr1), Text(szStr2), Text(szStr3), Text(szStr4));
}
