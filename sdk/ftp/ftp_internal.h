// Shared rules of the FTP list operations.
#pragma once

#include <string_view>

#include <quor/list.h>

namespace quor::ftp {

// A name line of the chroot file: comment lines ("#" first) and empty lines carry no name.
// The name is the line without its "\n". Returns false for a comment.
inline bool chroot_name(std::string_view line, std::string_view &name)
{
    if (line.empty() || line.front() == '#' || line.front() == '\n')
        return false;
    if (line.back() == '\n')
        line.remove_suffix(1);
    name = line;
    return true;
}

// A name is written as one line: a line end in it would add a name of its own.
bool names_ok(const SLIBSZLIST *list);

// Case-insensitive membership of a name that may not be terminated.
int case_find(const SLIBSZLIST *list, std::string_view name);

// The client field of a host access line (the text between the first and the second ":"),
// trimmed; false for comment lines and lines without ":".
bool deny_client(std::string_view line, std::string_view &client);

} // namespace quor::ftp
