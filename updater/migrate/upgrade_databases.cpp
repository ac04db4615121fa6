#include "updater/migrate/db_upgrade.h"
#include "updater/migrate/migrate.h"
#include "updater/migrate/migration_steps.h"
#include "updater/run/execute.h"
#include "updater/run/run_state.h"

#include <syslog.h>

namespace {

constexpr const char *kAlterTimeTaken =
    "/usr/quor/pgsql/bin/psql photo -c 'ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)'";
constexpr const char *kAddUserAdmin =
    "/usr/quor/pgsql/bin/psql photo -c 'ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false'";

// The video tables as the older servers want them, and as servers from 12 on accept them: those
// refuse "WITH OIDS" altogether, and their tables never have OIDs anyway.
constexpr const char *kVideoCommentOids =
    "/usr/quor/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name "
    "varchar(100),email varchar(128),\"comment\" text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey "
    "PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO admin;'";
constexpr const char *kVideoDescOids =
    "/usr/quor/pgsql/bin/psql photo -c 'CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, "
    "description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE "
    "(path)) WITH OIDS;ALTER TABLE video_desc OWNER TO admin;'";
constexpr const char *kVideoComment =
    "/usr/quor/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name "
    "varchar(100),email varchar(128),\"comment\" text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey "
    "PRIMARY KEY (id));ALTER TABLE video_comment OWNER TO admin;'";
constexpr const char *kVideoDesc =
    "/usr/quor/pgsql/bin/psql photo -c 'CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, "
    "description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE "
    "(path));ALTER TABLE video_desc OWNER TO admin;'";

constexpr const char *kDropMediaServer = "/usr/quor/pgsql/bin/dropdb mediaserver";

} // namespace

namespace updt::migrate {

int AddPhotoColumns(const MigrationStep &, const StepContext &)
{
    UPDTDbRunAsOwner(kAlterTimeTaken);
    UPDTDbRunAsOwner(kAddUserAdmin);
    return 0;
}

int AddVideoTables(const MigrationStep &step, const StepContext &context)
{
    const bool blOids = context.nDbServerVersion < UPDT_DB_NO_OIDS_VERSION;
    syslog(LOG_ERR, "%s", step.rgszLog[0]);
    UPDTDbRunAsOwner(blOids ? kVideoCommentOids : kVideoComment);
    UPDTDbRunAsOwner(blOids ? kVideoDescOids : kVideoDesc);
    return 0;
}

int DropMediaServerDb(const MigrationStep &, const StepContext &)
{
    UPDTDbRunAsOwner(kDropMediaServer);
    return 0;
}

int DumpDatabases(const MigrationStep &step, const StepContext &context)
{
    if (UPDTDbDumpDatabases(UPDTRunState().szUpdateVolume, context.nDbServerVersion) != 0)
        syslog(LOG_ERR, step.rgszLog[0], "UpgradeDatabases", __LINE__, UPDTRunState().szUpdateVolume);
    return 0;
}

} // namespace updt::migrate

// The statements are not guarded against repetition: a change that is already there is
// refused by the server, logged, and the next step runs. Only the dumps are counted, since
// they are what the users' data survives on when the new system replaces the server.
extern "C" int UpgradeDatabases(void)
{
    using namespace updt::migrate;
    StepContext context;
    if (AnySelected(Phase::kDatabase, [](const MigrationStep &step) { return step.blServerVersion; }))
        context.nDbServerVersion = UPDTDbServerVersionNum();
    RunMigrationPhase(Phase::kDatabase, context);

    const char *const argvIndex[] = {"/usr/quor/bin/quorindex", "-R", "all", nullptr};
    UPDTExecuteArgv("/usr/quor/bin/quorindex -R all", argvIndex);
    return 0;
}
