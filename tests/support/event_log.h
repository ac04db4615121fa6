// Reading an event log file back the way a reader of the unit sees it.
#pragma once

#include "eventlog/eventlog_internal.h"

#include <string>
#include <vector>

namespace quor::test {

enum class EventRead {
    // A record that cannot be read whole or decoded is left out: the file may be written
    // while it is read, or not be there yet.
    Lenient,
    // Every record must be read whole and decode; one that does not is a test failure (and is
    // still returned, so the count shows it).
    Strict,
};

// Every record from head to tail, oldest first; none when the file cannot be opened.
std::vector<quor::eventlog::Record> ReadEvents(const std::string &path, EventRead mode = EventRead::Lenient);

} // namespace quor::test
