#include "updater/migrate/update_config_internal.h"

#include <quor/error.h>
#include <quor/share.h>

#include "internal/file_rewrite.h"

#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {
constexpr std::string_view kOldOption = "ftp write only";
// The new share model says "write only" as: no listing, no changes, no downloads.
constexpr std::string_view kNewOptions = "\tftp disable list=yes\n"
                                         "\tftp disable modify=yes\n"
                                         "\tftp disable download=yes\n";
} // namespace

// A plain substring test, as the old build wrote the option in one form only. The file is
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
    while ((r = rw.nextPiece(kOldOption, piece, candidate)) > 0) {
        if (!candidate || piece.find(kOldOption) == std::string_view::npos) {
            if (rw.copy(piece) < 0)
                break;
            continue;
        }
        changed = true;
        if (piece.find("yes") != std::string_view::npos && rw.write(kNewOptions) < 0)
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
