/*
 * Table of event log classes 1 to 8: the configuration keys for file and size, the default file
 * and the default limit. Classes 1 and 2 share the system row; rows 0 and 4 are empty and read as
 * no class.
 */
#include "eventlog/eventlog_internal.h"

namespace quor::eventlog {
namespace {

constexpr LogClass kSystem = {"syslogfile", "syslogfilesize_MAX", "/var/log/quorsys.log", 0x20000};
constexpr LogClass kClasses[9] = {
    {},
    kSystem,
    kSystem,
    {"connlogfile", "connlogfilesize_MAX", "/var/log/quorconn.log", 0x10000},
    {},
    {"bkplogfile", "bkplogfilesize_MAX", "/var/log/quorbackup.log", 0x10000},
    {"copylogfile", "copylogfilesize_MAX", "/var/log/quorcopy.log", 0x10000},
    {"netbkplogfile", "netbkplogfilesize_MAX", "/var/log/quornetbkp.log", 0x10000},
    {"surlogfile", "surlogfilesize_MAX", "/var/log/quorsur.log", 0x10000},
};

} // namespace

const LogClass *ClassOf(int logClass)
{
    if (logClass < 1 || logClass > 8 || !kClasses[logClass].file)
        return nullptr;
    return &kClasses[logClass];
}

const char *ResizeFileOf(int logClass)
{
    // Class 2 resizes a file of its own, while its events use the system row.
    if (logClass == 2)
        return "/var/log/quorman1.log";
    const LogClass *c = ClassOf(logClass);
    return c ? c->file : nullptr;
}

} // namespace quor::eventlog
