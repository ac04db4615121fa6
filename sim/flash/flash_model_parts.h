// What the flash model's files share: the names and shapes of its journal records.
#pragma once

#include <string>

#include "common/json.h"

namespace quor::sim::flash {

std::string DevName(int dev); // "mtd3"; "-" for none
std::string ErrName(int err); // "EIO", or the number when it has no name

// A journal record: the device and the operation, then the operation's own fields.
Json Record(const std::string &dev, const char *op, const Json &fields = Json::object());
// The record of an operation that succeeded with nothing more to say than 0.
Json Done(const std::string &dev, const char *op, const Json &fields = Json::object());

} // namespace quor::sim::flash
