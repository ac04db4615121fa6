// Small text helpers the launcher's reports and studies share.
#pragma once

#include <cstdint>
#include <string>

namespace quor::sim {

std::string Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A byte count as the reports show it: bytes, KiB from 10 KiB, MiB from 10 MiB (rounded down).
std::string Bytes(uint64_t n);

// The whole file ("" when it cannot be read).
std::string ReadAll(const std::string &path);

// Text taken from a unit as valid UTF-8: each byte that does not belong to a well-formed
// sequence becomes U+FFFD, so that a page or a JSON reader never chokes on a log line.
std::string ValidUtf8(const std::string &text);

// Valid UTF-8 with the characters that mean something in HTML written as references: for
// element text and quoted attribute values alike.
std::string HtmlText(const std::string &text);

} // namespace quor::sim
