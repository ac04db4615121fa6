#include "updater/migrate/update_config_internal.h"

#include <quor/error.h>
#include <quor/share.h>

#include "internal/file_rewrite.h"

#include <syslog.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace {
// The option's name as Samba compares names: without case and without blanks.
constexpr std::string_view kOldOption = "ftpwriteonly";
// The new share model says "write only" as: no listing, no changes, no downloads.
constexpr std::string_view kNewOptions = "\tftp disable list=yes\n"
                                         "\tftp disable modify=yes\n"
                                         "\tftp disable download=yes\n";

// The text with blanks left out and letters in lower case, which is how Samba compares both
// parameter names and boolean values.
std::string folded(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether the line sets the old option, read as Samba reads a parameter line: comments and
// section headers set nothing. on tells whether the value is one of Samba's true words;
// anything else Samba would not take as true, so the share never had the restriction.
bool sets_old_option(std::string_view line, bool &on)
{
    std::size_t start = line.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || line[start] == '#' || line[start] == ';' || line[start] == '[')
        return false;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || folded(line.substr(0, eq)) != kOldOption)
        return false;
    const std::string value = folded(line.substr(eq + 1));
    on = value == "yes" || value == "true" || value == "on" || value == "1";
    return true;
}
} // namespace

// Hand-edited files name the option and its value in any case, as Samba allows. The file is
// replaced through a checked temporary copy, so a full disk leaves the old configuration.
extern "C" int ConvertFTPWriteOnlyFlag(void)
{
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_SHARE_CONF_FILE) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to open %s (%s)", QUOR_FILE, __LINE__, QUOR_SHARE_CONF_FILE,
               std::strerror(rw.missing() ? ENOENT : errno));
        return -1;
    }
    bool changed = false;
    std::string_view piece;
    bool candidate;
    int r;
    // Only a line with "=" can set a parameter; runs of other lines are copied as they are.
    while ((r = rw.nextPiece("=", piece, candidate)) > 0) {
        bool on = false;
        if (!candidate || !sets_old_option(piece, on)) {
            if (rw.copy(piece) < 0)
                break;
            continue;
        }
        changed = true;
        if (on && rw.write(kNewOptions) < 0)
            break;
    }
    if (r != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to rewrite %s, quorerr=[0x%04X]", QUOR_FILE, __LINE__, QUOR_SHARE_CONF_FILE,
               SLIBErrorGet());
        return -1;
    }
    // Nothing to convert: the file keeps its time, so the share cache is not rebuilt for nothing.
    if (!changed) {
        rw.abandon();
        return 0;
    }
    if (rw.commit() < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to rewrite %s, quorerr=[0x%04X]", QUOR_FILE, __LINE__, QUOR_SHARE_CONF_FILE,
               SLIBErrorGet());
        return -1;
    }
    return 0;
}
