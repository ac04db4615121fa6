/*
 * Describes the group database's cache: three stores (name, id, description) rebuilt from the
 * group and description files. It also holds small key and line helpers. to_array and from_array
 * map the three stores to and from the array order the cache uses. build rebuilds the database
 * from that array through QUORGroupDBBuild.
 */
#include "group_internal.h"

#include <quor/error.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace quor::group {

namespace {

const QUORBDBCACHESTORE kStoreTable[kStores] = {
    {".name.0965", 0, QUOR_BDB_MODE_PUBLIC, 0},
    {".id.0965", 1, QUOR_BDB_MODE_PUBLIC, 0},
    {".desc.0965", 0, QUOR_BDB_MODE_PUBLIC, 1},
};
const char *const kSources[] = {QUOR_GROUP_FILE, QUOR_GROUP_DESC_FILE};

int build(RecordStore **rg, void *)
{
    GroupDb db{};
    from_array(&db, rg);
    return QUORGroupDBBuild(&db);
}

const QUORBDBCACHE kCache = {
    QUOR_GROUP_DB_PREFIX, QUOR_GROUP_DB_TMP_PREFIX, kStores, kStoreTable, nullptr, 2, kSources, build, nullptr,
};

} // namespace

const QUORBDBCACHE &cache()
{
    return kCache;
}

void to_array(const GroupDb *db, RecordStore **rg)
{
    rg[0] = db->pGRPName;
    rg[1] = db->pGRPGID;
    rg[2] = db->pGRPDesc;
}

void from_array(GroupDb *db, RecordStore *const *rg)
{
    db->pGRPName = rg[0];
    db->pGRPGID = rg[1];
    db->pGRPDesc = rg[2];
}

int upper(const char *name, char *out, int size)
{
    return quor::store::upper_key(name, out, size);
}

GidKey::GidKey(int gid)
{
    // snprintf returns the length without the NUL, so len counts the NUL too; gid 25 gives
    // "000025" and len 7.
    len = std::snprintf(text, sizeof text, "%06d", gid) + 1;
}

bool parse_group(std::string_view line, GroupLine &out)
{
    std::string_view f[4];
    // Parsing fails unless split reports exactly four fields.
    if (split(line, ':', f, 4) != 4)
        return false;
    out = {f[0], f[1], f[2], f[3]};
    return true;
}

bool is_users(const char *name)
{
    return name && strcasecmp(name, "users") == 0;
}

} // namespace quor::group
