/*
 * Writes the event log configuration: the file and size lines of seven classes, each size set to
 * 65536. The lines go through a rewrite that is committed only after every line was written. A
 * configuration that does not exist yet is created first.
 */
#include <quor/error.h>
#include <quor/eventlog.h>

#include <cstdio>
#include <string_view>

#include "internal/file_rewrite.h"

namespace {

constexpr int kDefaultSize = 65536;

// The lines exactly as the management interface and the other writers expect them. The
// system class is written with 65536 although its built-in default is 131072.
constexpr const char *kLines[] = {
    "syslogfile\t=\t\"/var/log/quorsys.log\"\n",       "syslogfilesize_MAX\t=\t\"%d\"\n",
    "manlogfile\t=\t\"/var/log/quorman1.log\"\n",      "manlogfilesize_MAX\t=\t\"%d\"\n",
    "connlogfile\t=\t\"/var/log/quorconn.log\"\n",     "connlogfilesize_MAX\t=\t\"%d\"\n",
    "bkplogfile\t=\t\"/var/log/quorbackup.log\"\n",    "bkplogfilesize_MAX\t=\t\"%d\"\n",
    "copylogfile\t=\t\"/var/log/quorcopy.log\"\n",     "copylogfilesize_MAX\t=\t\"%d\"\n",
    "netbkplogfile\t=\t\"/var/log/quornetbkp.log\"\n", "netbkplogfilesize_MAX\t=\t\"%d\"\n",
    "surlogfile\t=\t\"/var/log/quorsur.log\"\n",       "surlogfilesize_MAX\t=\t\"%d\"\n",
};

} // namespace

extern "C" int QUORLogSetLogConf(void)
{
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_EVENTLOG_CONF) < 0) {
        // Any failure to open other than a missing file ends here.
        if (!rw.missing())
            return -1;
        if (rw.create(QUOR_EVENTLOG_CONF, quor::file::Rewrite::kDefaultMode, true, false) < 0) {
            QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
            return -1;
        }
    }
    for (const char *line : kLines) {
        char buf[96];
        // Lines without %d ignore the extra argument, as printf-style functions allow.
        int n = std::snprintf(buf, sizeof buf, line, kDefaultSize);
        if (n < 0 || rw.write(std::string_view(buf, static_cast<std::size_t>(n))) < 0)
            return -1;
    }
    return rw.commit();
}
