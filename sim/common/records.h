// Record files of a unit's run (syslog capture, stand-in journal, progress seen): one record
// per line, fields separated by tabs, each field escaped so that any byte survives.
#pragma once

#include <string>
#include <vector>

namespace quor::sim {

std::string EscapeField(const std::string &field);
std::string UnescapeField(const std::string &field);
std::string FormatRecord(const std::vector<std::string> &fields); // with the line end
std::vector<std::string> ParseRecord(const std::string &line);    // line without its end
std::vector<std::vector<std::string>> ParseRecords(const std::string &text);
std::vector<std::vector<std::string>> ReadRecords(const std::string &path);
// Appends one record with a single write on an O_APPEND descriptor, so that concurrent
// writers never interleave inside a record.
bool AppendRecord(const std::string &path, const std::vector<std::string> &fields);

} // namespace quor::sim
