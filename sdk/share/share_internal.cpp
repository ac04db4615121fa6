/*
 * Describes the share database's cache: a single public store that build fills from the SMB
 * configuration file. It also supplies the name-key and list-override helpers.
 */
#include "share_internal.h"

#include <quor/error.h>

#include <cstdio>
#include <cstdlib>

namespace quor::share {

namespace {

const QUORBDBCACHESTORE kStoreTable[1] = {{"", 0, QUOR_BDB_MODE_PUBLIC, 0}};
const char *const kSources[] = {QUOR_SHARE_CONF_FILE};

// The whole store comes from the configuration file; one that cannot be read builds nothing.
int build(RecordStore **rg, void *)
{
    FILE *f = std::fopen(QUOR_SHARE_CONF_FILE, "re");
    if (!f) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    // rg[0] is the one store described by kStoreTable.
    ShareDb db{rg[0]};
    int r = QUORShareDBBuild(f, &db);
    std::fclose(f);
    return r;
}

const QUORBDBCACHE kCache = {
    QUOR_SHARE_DB_PATH, QUOR_SHARE_DB_TMP_PATH, 1, kStoreTable, nullptr, 1, kSources, build, nullptr,
};

} // namespace

const QUORBDBCACHE &cache()
{
    return kCache;
}

int upper(const char *name, char *out)
{
    // The upper-cased key is limited to QUOR_SHARE_NAME_UPPER_SIZE bytes.
    return quor::store::upper_key(name, out, QUOR_SHARE_NAME_UPPER_SIZE);
}

PShareRecord with_lists(const ShareRecord *base, const char *invalid, const char *write, const char *read)
{
    // The copy's string pointers still point at base's strings and at the lists passed in, so
    // these must stay valid until QUORShareAlloc returns.
    ShareRecord r = *base;
    if (invalid)
        r.szInvalidUsers = const_cast<char *>(invalid);
    if (write)
        r.szWriteList = const_cast<char *>(write);
    if (read)
        r.szReadList = const_cast<char *>(read);
    return QUORShareAlloc(&r);
}

} // namespace quor::share
