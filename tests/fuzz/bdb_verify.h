#pragma once

#include <string>

namespace quor::fuzz {

// Whether Berkeley DB's verifier accepts the file as a sound database.
bool VerifiedStore(const std::string &path);

} // namespace quor::fuzz
