// The database upgrades of whole update runs on units whose applications keep their data in a
// real database server (the host's PostgreSQL 15, started by the unit's own service script).
// Each case is one run of the unit: the update, then, while the server the update started is
// still up, what psql shows of the databases and whether the dumps restore.
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using quor::test::ProcessesIn;
using quor::test::SimRun;
using quor::test::SimUnit;

namespace {

const std::string kUpdater = std::string(QUOR_BUILD_DIR) + "/updater/updater";
const std::string kPackageDir = "/volume1/upd@te";
const std::string kServerBin = "/usr/lib/postgresql/15/bin/postgres";

// Runs the update from its package directory and reports, section by section, what the
// unit's databases and dump files look like afterwards. `before` runs first (it may start the
// server itself; the update's start then finds it running).
std::string Script(const std::string &before)
{
    return before + R"SH(
cd /volume1/upd@te && ./updater >/dev/null 2>&1
rc=$?
echo "== exit"
echo $rc
PSQL="/usr/quor/pgsql/bin/psql -X -A -t -U admin"
if [ -f /var/pgsql/data/postmaster.pid ]; then
  echo "== databases"
  $PSQL -d postgres -c "SELECT datname FROM pg_database WHERE NOT datistemplate AND datname <> 'postgres' ORDER BY 1"
  echo "== columns"
  $PSQL -d photo -c "SELECT c.relname || '.' || a.attname || ' ' || format_type(a.atttypid, a.atttypmod)
      || CASE WHEN a.attnotnull THEN ' not null' ELSE '' END
      || coalesce(' default ' || pg_get_expr(d.adbin, d.adrelid), '')
    FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
    LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
    WHERE c.relkind = 'r' AND c.relnamespace = 'public'::regnamespace AND a.attnum > 0 AND NOT a.attisdropped
      AND c.relname IN ('photo_image', 'photo_user', 'video_comment', 'video_desc')
    ORDER BY c.relname, a.attnum"
  echo "== constraints"
  $PSQL -d photo -c "SELECT c.relname || ' ' || k.conname || ' ' || k.contype::text || ' ' || pg_get_userbyid(c.relowner)
    FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid WHERE c.relname LIKE 'video%' ORDER BY 1"
fi
echo "== dumps"
if [ -d /volume1/.@pgsql_upgrade ]; then
  stat -c '%n %a %U' /volume1/.@pgsql_upgrade
  for f in /volume1/.@pgsql_upgrade/*; do
    [ -s "$f" ] && echo "$(stat -c '%n %a %U' "$f") non-empty" || stat -c '%n %a %U' "$f"
  done
fi
if [ -s /volume1/.@pgsql_upgrade/photo.sql ] && [ -f /var/pgsql/data/postmaster.pid ]; then
  echo "== restored"
  /usr/quor/pgsql/bin/dropdb -U admin photo
  $PSQL -q -v ON_ERROR_STOP=1 -d postgres -f /volume1/.@pgsql_upgrade/photo.sql >/dev/null 2>&1 && echo "restore ok"
  $PSQL -d photo -c "SELECT 'photo_image ' || count(*) FROM photo_image"
  $PSQL -d photo -c "SELECT 'photo_user ' || count(*) FROM photo_user"
  $PSQL -d photo -c "SELECT 'video_tables ' || count(*) FROM pg_class WHERE relname IN ('video_comment', 'video_desc')"
fi
)SH";
}

// "== name" sections of the script's output, each a list of lines.
std::map<std::string, std::vector<std::string>> Sections(const std::string &out)
{
    std::map<std::string, std::vector<std::string>> sections;
    std::istringstream in(out);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            current = line.substr(3);
            sections[current];
        } else if (!current.empty() && !line.empty()) {
            sections[current].push_back(line);
        }
    }
    return sections;
}

bool Has(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The tables the update creates, as psql describes them, and the photo tables it alters.
const std::vector<std::string> kVideoColumns = {
    "video_comment.id integer not null default nextval('video_comment_id_seq'::regclass)",
    "video_comment.path text not null",
    "video_comment.name character varying(100)",
    "video_comment.email character varying(128)",
    "video_comment.comment text",
    "video_comment.date timestamp without time zone",
    "video_comment.updated character(1)",
    "video_desc.id integer not null default nextval('video_desc_id_seq'::regclass)",
    "video_desc.path text not null",
    "video_desc.title text",
    "video_desc.description text",
    "video_desc.updated character(1)",
};
const std::vector<std::string> kVideoConstraints = {
    "video_comment video_comment_pkey p admin",
    "video_desc video_path_key u admin",
    "video_desc video_pkey p admin",
};
const std::string kNewTimeTaken = "photo_image.timetaken character varying(64)";
const std::string kOldTimeTaken = "photo_image.timetaken timestamp without time zone";
const std::string kUserAdmin = "photo_user.admin boolean default false";
const std::vector<std::string> kDumps = {"download.sql", "photo.sql", "roundcubemail.sql", "surveillance.sql"};

class DatabaseUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SimUnit::Unavailable().empty())
            GTEST_SKIP() << SimUnit::Unavailable();
        if (access(kServerBin.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no database server: " << kServerBin << " (Debian package postgresql-15)";
    }

    // One run of the update on a unit of the profile; its output's sections.
    std::map<std::string, std::vector<std::string>> Update(const std::string &profile, const std::string &before = "")
    {
        unit_ = std::make_unique<SimUnit>(profile);
        EXPECT_TRUE(unit_->Ok()) << unit_->Error();
        EXPECT_TRUE(unit_->PutPackage("normal-update")) << unit_->Error();
        EXPECT_TRUE(unit_->CopyIn(kUpdater, kPackageDir + "/updater")) << unit_->Error();
        run_ = unit_->Run({"/bin/sh", "-c", Script(before)}, 300);
        EXPECT_EQ(run_.exitStatus, 0) << run_.err;
        return Sections(run_.out);
    }

    bool IndexRebuilt() const
    {
        for (const auto &r : unit_->Journal())
            if (r.size() == 4 && r[0] == "/usr/quor/bin/quorindex" && r[2] == "-R" && r[3] == "all")
                return true;
        return false;
    }

    std::unique_ptr<SimUnit> unit_;
    SimRun run_;
};

struct UpgradeCase {
    const char *profile;
    bool altered;    // photo_image and photo_user have the changes (by the update or before it)
    bool video;      // the video tables exist afterwards
    bool dropped;    // mediaserver is gone
    bool dumped;     // the four dumps
    bool serverUsed; // the update started the server and ran the step
};

void PrintTo(const UpgradeCase &c, std::ostream *os)
{
    *os << c.profile;
}

class DatabaseUpgradeByBuild : public DatabaseUpgrade, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(DatabaseUpgradeByBuild, ChangesDumpsAndIndexAsTheInstalledBuildNeeds)
{
    const UpgradeCase &c = GetParam();
    auto s = Update(c.profile);
    ASSERT_EQ(s["exit"], std::vector<std::string>{"0"}) << run_.out << run_.err;
    // Every statement and dump the step ran was accepted: none was for an older server, none
    // repeated a change the unit already had.
    for (const auto &m : unit_->Syslog()) {
        bool database = m.text.find("/usr/quor/pgsql/") != std::string::npos;
        EXPECT_FALSE(database && m.text.find("failed to execute") != std::string::npos) << m.text;
        EXPECT_EQ(m.text.find("failed to dump"), std::string::npos) << m.text;
    }
    EXPECT_EQ(IndexRebuilt(), c.serverUsed);
    // The unit's end stopped the server as a shutdown does: nothing of it is left running, and
    // no pid file stays behind (a killed server leaves one and starts in recovery next time).
    EXPECT_EQ(ProcessesIn(unit_->Namespaces(), {"pid"}), std::vector<std::string>{});
    EXPECT_FALSE(unit_->Exists("/var/pgsql/data/postmaster.pid"));
    if (!c.serverUsed) {
        // The update did not start the server: the unit never made its cluster.
        EXPECT_FALSE(unit_->Exists("/var/pgsql/data")) << run_.out;
        EXPECT_TRUE(s["dumps"].empty()) << run_.out;
        return;
    }

    std::vector<std::string> dbs = {"download", "photo", "roundcubemail", "surveillance"};
    if (!c.dropped)
        dbs.insert(dbs.begin() + 1, "mediaserver");
    EXPECT_EQ(s["databases"], dbs);

    const auto &cols = s["columns"];
    EXPECT_TRUE(Has(cols, c.altered ? kNewTimeTaken : kOldTimeTaken)) << run_.out;
    EXPECT_EQ(Has(cols, kUserAdmin), c.altered) << run_.out;
    std::vector<std::string> video;
    std::copy_if(cols.begin(), cols.end(), std::back_inserter(video),
                 [](const std::string &l) { return l.rfind("video_", 0) == 0; });
    std::sort(video.begin(), video.end());
    std::vector<std::string> want = c.video ? kVideoColumns : std::vector<std::string>{};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(video, want);
    EXPECT_EQ(s["constraints"], c.video ? kVideoConstraints : std::vector<std::string>{});

    if (!c.dumped) {
        EXPECT_TRUE(s["dumps"].empty()) << run_.out;
        return;
    }
    std::vector<std::string> files = {"/volume1/.@pgsql_upgrade 700 root"};
    for (const std::string &f : kDumps)
        files.push_back("/volume1/.@pgsql_upgrade/" + f + " 600 root non-empty");
    EXPECT_EQ(s["dumps"], files);
    // The dump of photo makes the database again, rows and all, on this server.
    std::vector<std::string> restored = {"restore ok", "photo_image 3", "photo_user 2",
                                         std::string("video_tables ") + (c.video ? "2" : "0")};
    EXPECT_EQ(s["restored"], restored);
}

INSTANTIATE_TEST_SUITE_P(Builds, DatabaseUpgradeByBuild,
                         ::testing::Values(UpgradeCase{"pgsql-300", false, false, true, true, true},
                                           UpgradeCase{"pgsql-410", true, true, true, true, true},
                                           UpgradeCase{"pgsql-450", true, true, true, true, true},
                                           UpgradeCase{"pgsql-870", true, true, false, true, true},
                                           UpgradeCase{"pgsql-883", true, true, false, false, false}),
                         [](const auto &info) {
                             std::string name = info.param.profile;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A dump that fails is named in the log; the others are still made and the update goes on. A
// dump directory left by an earlier run is used, and a link planted in it under a dump's name is
// replaced, never written through.
TEST_F(DatabaseUpgrade, FailedDumpIsLoggedAndPlantedLinksAreReplaced)
{
    auto s =
        Update("pgsql-870", "/usr/quor/etc/rc.d/S20pgsql.sh start && "
                            "/usr/quor/pgsql/bin/dropdb -U admin roundcubemail || echo 'not prepared'\n"
                            "mkdir /volume1/.@pgsql_upgrade && ln -s /etc/passwd /volume1/.@pgsql_upgrade/photo.sql\n");
    ASSERT_EQ(s["exit"], std::vector<std::string>{"0"}) << run_.out << run_.err;
    EXPECT_TRUE(unit_->SyslogHas("failed to dump database roundcubemail")) << run_.out;
    for (const char *db : {"photo", "download", "surveillance"})
        EXPECT_FALSE(unit_->SyslogHas(std::string("failed to dump database ") + db));
    for (const char *db : {"photo", "download", "surveillance"})
        EXPECT_TRUE(Has(s["dumps"], std::string("/volume1/.@pgsql_upgrade/") + db + ".sql 600 root non-empty"))
            << run_.out;
    EXPECT_EQ(unit_->ReadFile("/etc/passwd").find("PostgreSQL"), std::string::npos);
    EXPECT_EQ(s["restored"].size(), 4u) << run_.out;
    EXPECT_TRUE(IndexRebuilt());
}

// The client tools of a server before 12, played by scripts that note their arguments: the
// statements and dumps keep "WITH OIDS" and "-o", which such a server still has.
TEST_F(DatabaseUpgrade, OlderServerGetsTheStatementsWithOids)
{
    const std::string fakes = R"SH(
printf '#!/bin/sh\nexit 0\n' > /usr/quor/etc/rc.d/S20pgsql.sh
: > /tmp/db-calls && chmod 666 /tmp/db-calls
cd /usr/quor/pgsql/bin && rm -f psql pg_dump dropdb
cat > psql <<'TOOL'
#!/bin/sh
printf 'psql %s\n' "$*" >> /tmp/db-calls
case "$*" in *"SHOW server_version_num"*) echo 110018 ;; esac
TOOL
cat > pg_dump <<'TOOL'
#!/bin/sh
printf 'pg_dump %s\n' "$*" >> /tmp/db-calls
while [ $# -gt 1 ]; do [ "$1" = -f ] && out=$2; shift; done
echo "-- $1" > "$out"
TOOL
cat > dropdb <<'TOOL'
#!/bin/sh
printf 'dropdb %s\n' "$*" >> /tmp/db-calls
TOOL
chmod 755 psql pg_dump dropdb
)SH";
    auto s = Update("pgsql-410", fakes);
    ASSERT_EQ(s["exit"], std::vector<std::string>{"0"}) << run_.out << run_.err;
    std::vector<std::string> calls;
    std::istringstream in(unit_->ReadFile("/tmp/db-calls"));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    std::vector<std::string> want = {
        "psql -X -A -t -U admin -d template1 -c SHOW server_version_num",
        "psql photo -c ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)",
        "psql photo -c ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false",
        "psql photo -c CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),email "
        "varchar(128),\"comment\" text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id)) "
        "WITH OIDS;ALTER TABLE video_comment OWNER TO admin;",
        "psql photo -c CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, description "
        "text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path)) WITH "
        "OIDS;ALTER TABLE video_desc OWNER TO admin;",
        "dropdb mediaserver",
    };
    for (const char *db : {"photo", "download", "surveillance", "roundcubemail"})
        want.push_back(std::string("pg_dump -C -o -U admin -f /volume1/.@pgsql_upgrade/") + db + ".sql " + db);
    EXPECT_EQ(calls, want);
    EXPECT_EQ(unit_->ReadFile("/volume1/.@pgsql_upgrade/download.sql"), "-- download\n");
}

// A server that does not start (its script dies): the update says so, runs the step all the same
// (every command failing, each logged, the dumps by name) and completes.
TEST_F(DatabaseUpgrade, ServerThatDoesNotStartLeavesTheUpdateGoing)
{
    auto s = Update("pgsql-410", "printf '#!/bin/sh\\nkill -9 $$\\n' > /usr/quor/etc/rc.d/S20pgsql.sh\n");
    ASSERT_EQ(s["exit"], std::vector<std::string>{"0"}) << run_.out << run_.err;
    EXPECT_TRUE(unit_->SyslogHas("failed to start postgre database."));
    EXPECT_TRUE(unit_->SyslogHas("the database server did not tell its version"));
    for (const char *db : {"photo", "download", "surveillance", "roundcubemail"})
        EXPECT_TRUE(unit_->SyslogHas(std::string("failed to dump database ") + db)) << db;
    EXPECT_TRUE(unit_->SyslogHas("Update photo db to add video tables"));
    EXPECT_TRUE(IndexRebuilt());
}

} // namespace
