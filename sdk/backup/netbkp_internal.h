// Shared rules of the network-backup account operations.
#pragma once

#include <cstring>
#include <string>

namespace quor::netbkp {

// The appliance account "admin" is the rsync account "root".
inline const char *rsync_name(const char *name)
{
    return name && std::strcmp(name, "admin") == 0 ? "root" : name;
}

// An account name goes into a comma-separated list and into "name:secret" lines: a comma or
// a line end in it would forge another entry or another line.
inline bool account_name_ok(const char *name)
{
    return name && *name && !std::strpbrk(name, ",\r\n");
}

// The key of an account's secrets line, matched at the start of a line: the whole name and
// its colon, so that "bob" never finds "jimbob:" and long names keep their colon.
inline std::string secrets_key(const char *name)
{
    return std::string(name) + ":";
}

// The longest "name:secret" line, without its line end.
constexpr std::size_t kSecretsLineMax = 3089;

// Puts "/etc/rsyncd.secrets" at mode 0640, owner 0, group 25 through a descriptor opened
// without following links: 0, or -1 (logged) when it cannot, a link or other non-regular
// file there included.
int secrets_protect(const char *func);

} // namespace quor::netbkp
