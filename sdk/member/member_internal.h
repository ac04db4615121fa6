// The one worker behind both normalisations of a member or share user list.
#pragma once

#include <quor/group.h>
#include <quor/user.h>

#include <string_view>
#include <vector>

namespace quor::member {

// names: the entries as given (empty views are dropped). The kept names joined by "," go to
// *ppBuf (grown as needed, at least one byte).
int normalise(const std::vector<std::string_view> &names, char **ppBuf, int *pcbBuf, PGroupDb pGroupDb,
              PUserDb pUserDb);

// Comma-separated entries, each without the blanks around it.
std::vector<std::string_view> split_list(std::string_view list);

} // namespace quor::member
