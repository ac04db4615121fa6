// The pieces of the configuration update that live in files of their own.
#pragma once

#include "updater/migrate/migrate.h"

#include "internal/file_rewrite.h"

namespace quor::migrate {

// Removes a file; one that is already gone counts as removed. 0, or -1 with errno set.
int remove_file(const char *szPath);

// Rewrites "/etc/crontab" without the lines that contain text; a crontab without such lines,
// or none at all, is left untouched. 0, or -1 (the crontab then as it was).
int crontab_drop_lines(const char *szText);

// Runs a step that rewrites shared settings files while holding their locks (bits of
// quor/lock.h, taken exclusively): the step's result, or -1 (logged) when the locks cannot be
// had within 5 seconds, and the step then does not run.
int run_locked(int request, const char *szStep, int (*step)(void));

// Removes a key of "/etc/quorinfo.conf" under its lock: SLIBFileRemoveKey's result, or -1
// (logged, the key kept) when the lock cannot be had.
int remove_settings_key(const char *szKey);

// Whether a settings write failed since it was made, in any step: the library's rewrites and the
// steps' own file calls count their failures. The steps log a failure and go on, as they always
// have; a run whose settings were left half written must still not end as a success, so the
// run's end puts the old flash and the settings from before the run back instead.
class SettingsWrites {
public:
    SettingsWrites() : start_(quor::file::write_failures()) {}
    bool failed() const { return quor::file::write_failures() != start_; }

private:
    unsigned long start_;
};

} // namespace quor::migrate
