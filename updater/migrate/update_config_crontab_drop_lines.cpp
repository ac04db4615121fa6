#include "updater/migrate/update_config_internal.h"

#include <quor/crontab.h>
#include <quor/error.h>

#include "internal/file_rewrite.h"

#include <string_view>

// Filtered in-process: a shell pipeline through a temporary file in "/tmp" would leave an empty
// crontab behind when the crontab is missing or the disk is full.
int quor::migrate::crontab_drop_lines(const char *szText)
{
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_CRONTAB) < 0)
        return rw.missing() ? 0 : -1;
    bool dropped = false;
    std::string_view piece;
    bool candidate;
    int r;
    while ((r = rw.nextPiece(szText, piece, candidate)) > 0) {
        if (candidate && piece.find(szText) != std::string_view::npos) {
            dropped = true;
            continue;
        }
        if (rw.copy(piece) < 0)
            return -1;
    }
    if (r < 0)
        return -1;
    if (!dropped) {
        rw.abandon();
        return 0;
    }
    return rw.commit();
}
