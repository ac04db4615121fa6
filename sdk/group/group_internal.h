// Shared pieces of the group database and operations: the store set, name keys, the name
// rule and the locked session.
#pragma once

#include <quor/bdb.h>
#include <quor/group.h>
#include <quor/hash.h>
#include <quor/list.h>

#include "internal/store_set.h"
#include "user/user_internal.h"

#include <string_view>

namespace quor::group {

using quor::user::Buf;
using quor::user::Chars;
using quor::user::format;
using quor::user::split;
using quor::user::to_int;

const QUORBDBCACHE &cache();
constexpr int kStores = 3;
void to_array(const GroupDb *db, RecordStore **rg);
void from_array(GroupDb *db, RecordStore *const *rg);

// Upper-cased name into out (size bytes): its length, or -1 (name empty, too long, or not
// convertible). Success touches no error state.
int upper(const char *name, char *out, int size = QUOR_GROUP_NAME_UPPER_SIZE);

// Key of a gid in the gid store ("%06d" with its NUL).
struct GidKey {
    char text[16];
    int len;
    explicit GidKey(int gid);
};

// Shared names across the rule and the record: 1 local, 2 domain.
inline int type_of(std::string_view name)
{
    return name.find('\\') == std::string_view::npos ? QUOR_GROUP_TYPE_LOCAL : QUOR_GROUP_TYPE_DOMAIN;
}

// The three fields before the members of a group line, and the members text.
struct GroupLine {
    std::string_view name, passwd, gid, members;
};
// Exactly four ':'-separated fields.
bool parse_group(std::string_view line, GroupLine &out);

// "users" compared without regard to case.
bool is_users(const char *name);

// One locked operation: locks for at most 5 seconds and the group database open, both given
// back on every path.
using Session = quor::store::LockedSet<QUORGroupDBOpen, QUORGroupDBClose>;

} // namespace quor::group
