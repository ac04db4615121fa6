// Plain settings and account files written and read by tests in a private namespace.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quor::test::files {

// Writes text to path (making its directory) with mode. Each write gets a modification time of
// its own, so that the account databases see the change even within the second of their last
// write-back.
void Write(const std::string &path, const std::string &text, mode_t mode = 0644);

// The whole file, or "" when it cannot be read.
std::string Read(const std::string &path);

// The line of a colon file whose first field is name, or "".
std::string LineOf(const std::string &path, const std::string &name);

// The colon-separated fields of an account line, empty ones kept ("a::b" has three).
std::vector<std::string> Fields(const std::string &line);

} // namespace quor::test::files
