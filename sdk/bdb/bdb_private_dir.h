#pragma once

#include <string>

namespace quor::bdb {

// Removes a private temporary directory of the stores with the files in it (no deeper levels:
// the stores make none). Returns rmdir's result.
int RemovePrivateDir(const std::string &dir);

} // namespace quor::bdb
