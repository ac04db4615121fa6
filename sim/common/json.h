// JSON as the simulator writes and reads it: nlohmann-json, with members kept in the order
// they are added so that a record reads as it is built.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace quor::sim {

using Json = nlohmann::ordered_json;

// Compact text. Bytes from a unit that are not UTF-8 become U+FFFD, so that every reader of a
// report or a journal can parse it whatever a log line held.
std::string DumpJson(const Json &value);

// A one-line record ("{...}") parsed; an empty object when the text is not a JSON object.
Json ParseJsonObject(const std::string &text);

// A member of a parsed record: its text ("" when absent or not a string), its number (0 when
// absent or not a number).
std::string JsonText(const Json &object, const char *key);
long long JsonInt(const Json &object, const char *key);

} // namespace quor::sim
