// Shared pieces of the share database: the single-store cache set, name keys, the section
// text helpers of the SMB configuration, and the locked session.
#pragma once

#include <quor/bdb.h>
#include <quor/hash.h>
#include <quor/share.h>

#include "internal/store_set.h"
#include "user/user_internal.h"

#include <functional>
#include <string>
#include <string_view>

namespace quor::share {

using quor::user::Buf;
using quor::user::Chars;
using quor::user::format;

const QUORBDBCACHE &cache();

// Upper-cased share name into out (QUOR_SHARE_NAME_UPPER_SIZE bytes): its length, or -1.
int upper(const char *name, char *out);

// fType from "guest ok" and "writeable": 1, 2, 4, or -1 (0x8000 for another pair).
int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable);
int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, int cbGuestOk, int cbWriteable);

// A share record with every field of base but the three lists (NULL keeps base's). The
// caller frees it.
PShareRecord with_lists(const ShareRecord *base, const char *invalid, const char *write, const char *read);

// Where a rewrite of the access lists stopped, for the caller's own log line.
enum class ListsStep { Open, Edit, Copy, Cursor, Store, Dump };

struct ListsWalk {
    // A share the cursor returns again under a name already seen is left alone.
    bool eachNameOnce = false;
    // The settings file is written only when the database holds a share.
    bool dumpOnlyWithShares = false;
};

// Gets a share's invalid users, write list and read list (in that order) and gives the new
// ones in out: 1 changed, 0 left alone (out unused), -1 stop with the error record set.
using ListsEdit = std::function<int(const char *const in[3], const char *out[3])>;

// The one walk over every share's access lists in the live database, for renames of users
// and groups: changes are gathered over the whole walk and stored afterwards, so that the
// cursor never runs over records being rewritten; then the settings file is written. 0, or
// -1 with *failedAt and, for Store, *failedShare (the share's name while the walk runs).
int rewrite_access_lists(const ListsEdit &edit, ListsWalk how, ListsStep *failedAt, std::string *failedShare);

// The section of the SMB configuration that the dump writes for a share: 0 with it in *out, or
// -1 (an unknown fType).
int conf_section(const ShareRecord &share, std::string *out);

// The lock and the open database, given back on every path.
using Session = quor::store::LockedSet<QUORShareDBOpenLive, QUORShareDBClose>;

} // namespace quor::share
