#include "updater/migrate/migration_steps.h"

#include "updater/run/execute.h"

namespace updt::migrate {

// Older builds made the photo share's "@attrDir" directories unwritable for the media services.
int OpenPhotoAttrDirs(const MigrationStep &, const StepContext &)
{
    const char *const argv[] = {"/usr/bin/find", "/var/services/photo/", "-type", "d",   "-name", "@attrDir",
                                "-exec",         "/bin/chmod",           "-R",    "777", "{}",    ";",
                                nullptr};
    UPDTExecuteArgv("/usr/bin/find /var/services/photo/ -type d -name @attrDir -exec /bin/chmod -R 777 \"{}\" \\;",
                    argv);
    return 0;
}

} // namespace updt::migrate
