// Shared by the account migrations: the lines they add to the plain account files, the copy of a
// user's account that holds a system name, and the files the account databases need.
#pragma once

#include "updater/migrate/migrate.h"

namespace quor::migrate {

// Puts a system account line at the top of an account file, through the checked rewrite: 1
// when the line was written, else 0 or -1 with the toolkit code set. A shadow file that does not
// exist yet is created readable by root alone.
int account_insert_line(const char *szFile, const char *szLine);

// The user and group databases take "/etc/quoruser.conf" and "/etc/group_desc" as sources and
// cannot be opened without them; units of older builds have neither. An empty file (mode 0644)
// is made where none exists, so nothing is lost: 0, or -1 with errno when it cannot be made.
int account_ensure_file(const char *szPath);

// Where a copied or migrated user's home goes.
inline constexpr const char *kAccountHomesRoot = "/var/services/homes";
// Accounts and groups above this id were made by users.
inline constexpr int kAccountUserIdFloor = 1024;

} // namespace quor::migrate
