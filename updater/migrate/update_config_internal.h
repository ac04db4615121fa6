// The pieces of the configuration update that live in files of their own.
#pragma once

#include "updater/migrate/migrate.h"

namespace quor::migrate {

// Removes a file; one that is already gone counts as removed. 0, or -1 with errno set.
int remove_file(const char *szPath);

// Rewrites "/etc/crontab" without the lines that contain text; a crontab without such lines,
// or none at all, is left untouched. 0, or -1 (the crontab then as it was).
int crontab_drop_lines(const char *szText);

} // namespace quor::migrate
