// Reads the first line a program prints, the program run directly (no shell) with its arguments.
#pragma once

#include <cstddef>

namespace quor {

// Runs argv[0] with argv (NULL-terminated) and keeps at most size - 1 characters of its first
// line, line end included as the program wrote it. Returns the count kept (0 for no output), or
// -1 when the program cannot be started (errno set).
long PipeFirstLine(const char *const argv[], char *buf, std::size_t size);

}
