// Small text helpers the launcher's reports and studies share.
#pragma once

#include <string>

namespace quor::sim {

std::string Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The whole file ("" when it cannot be read).
std::string ReadAll(const std::string &path);

// The value of "key" in one flat JSON journal line of the flash driver ("" when absent).
std::string Field(const std::string &line, const std::string &key);

} // namespace quor::sim
